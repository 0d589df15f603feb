/* Asks a top-level X window's client for _NET_WM_PING answers, one at a time, every INTERVAL ms
 * for DURATION s, and prints one line per ping: "sent_s latency_ms" (sent_s from the start).
 * A ping still unanswered at the end is printed with its wait so far and "open". The client
 * answers on its GUI thread, so the latency is how long that thread's event loop kept input
 * waiting.  usage: xping WINDOW DURATION_S INTERVAL_MS */
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static volatile sig_atomic_t gone = 0;
static void onTerm(int s) { (void)s; gone = 1; }
static int onError(Display* d, XErrorEvent* e)
{
  (void)d;
  if (e->error_code == BadWindow) gone = 1;
  return 0;
}

int main(int argc, char** argv)
{
  if (argc != 4) { fprintf(stderr, "usage: xping WINDOW DURATION_S INTERVAL_MS\n"); return 1; }
  Display* d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "no display\n"); return 1; }
  XSetErrorHandler(onError);
  signal(SIGTERM, onTerm);
  setvbuf(stdout, NULL, _IOLBF, 0);
  Window w = strtoul(argv[1], NULL, 0);
  double duration = atof(argv[2]);
  double interval = atoi(argv[3]) / 1000.0;
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  double start = now(), sent = 0, nextSend = start;
  long id = 0;
  int open = 0;
  while (!gone) {
    double t = now();
    if (t - start > duration) break;
    if (!open && t >= nextSend) {
      XEvent e = {0};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)ping;
      e.xclient.data.l[1] = ++id;
      e.xclient.data.l[2] = (long)w;
      XSendEvent(d, w, False, NoEventMask, &e);
      XFlush(d);
      sent = now();
      open = 1;
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == protocols && (Atom)e.xclient.data.l[0] == ping &&
          e.xclient.data.l[1] == id && open) {
        double back = now();
        printf("%.3f %.1f\n", sent - start, (back - sent) * 1000.0);
        open = 0;
        nextSend = back + interval;
      }
    }
    XSync(d, False);
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
  }
  if (open) printf("%.3f %.1f open\n", sent - start, (now() - sent) * 1000.0);
  fflush(stdout);
  return 0;
}
