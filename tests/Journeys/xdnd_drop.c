/* Drops files on the X window at a screen point as another application (a file manager) does,
 * through the XDND protocol (version 5): it owns the XdndSelection, offers "text/uri-list",
 * sends XdndEnter and XdndPosition to the top-level window under the point, answers the target's
 * requests for the data, and drops once the target accepts the position. The pointer itself is
 * not moved: the caller puts it there first, as a user's drag does.
 *
 * usage: xdnd_drop X Y FILE...  (absolute paths; DISPLAY names the display)
 * Prints one line: "dropped" when the target accepted the drop and said it finished with it,
 * "refused" when it did not accept the position or the drop (exit 2), or why it failed (exit 1).
 * Every wait is bounded (10 s) so that an application that stopped answering fails the run. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Xlib keeps a few process-wide allocations until exit (its locale and connection tables). */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) { return "leak:libX11.so\n"; }

enum { kVersion = 5, kWaitSeconds = 10 };

static Display* display;
static Window source;
static Atom aware, selection, enter, position, status, dropAtom, finished, leave, actionCopy, uriList, targets;
static char* uriData; /* "file://...\r\n" per file */

static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Appends `text` percent-encoded as a URI path (unreserved characters and '/' stay). */
static void appendEncoded(char** out, size_t* length, const char* text)
{
  static const char hex[] = "0123456789ABCDEF";
  for (const unsigned char* c = (const unsigned char*)text; *c != '\0'; ++c) {
    const int plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                      strchr("/-._~", *c) != NULL;
    if (plain) {
      (*out)[(*length)++] = (char)*c;
    } else {
      (*out)[(*length)++] = '%';
      (*out)[(*length)++] = hex[*c >> 4];
      (*out)[(*length)++] = hex[*c & 15];
    }
  }
}

static void sendMessage(Window target, Atom type, long l1, long l2, long l3, long l4)
{
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.display = display;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &e);
  XFlush(display);
}

/* Gives the requestor the files, or the list of what is offered. */
static void answerRequest(const XSelectionRequestEvent* request)
{
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  reply.xselection.property = None;
  const Atom property = request->property != None ? request->property : request->target;
  if (request->selection == selection && request->target == uriList) {
    XChangeProperty(display, request->requestor, property, uriList, 8, PropModeReplace, (unsigned char*)uriData,
                    (int)strlen(uriData));
    reply.xselection.property = property;
  } else if (request->selection == selection && request->target == targets) {
    const Atom offered[] = {targets, uriList};
    XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (const unsigned char*)offered,
                    2);
    reply.xselection.property = property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

/* Serves the target's data requests until a client message of `type` from it arrives; 0 on
 * time-out. */
static int waitForMessage(Atom type, XClientMessageEvent* message)
{
  const double deadline = now() + kWaitSeconds;
  while (now() < deadline) {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == SelectionRequest) {
        answerRequest(&e.xselectionrequest);
      } else if (e.type == ClientMessage && e.xclient.message_type == type) {
        *message = e.xclient;
        return 1;
      }
    }
    struct pollfd readable = {ConnectionNumber(display), POLLIN, 0};
    poll(&readable, 1, 50);
  }
  return 0;
}

/* The innermost window at the root point that says it takes XDND drops (Qt marks its top-level
 * windows), or None. */
static Window dropTargetAt(int x, int y)
{
  Window from = DefaultRootWindow(display);
  Window found = None;
  for (int depth = 0; depth < 16; ++depth) {
    int cx = 0;
    int cy = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, DefaultRootWindow(display), from, x, y, &cx, &cy, &child) || child == None) {
      break;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = NULL;
    if (XGetWindowProperty(display, child, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &value) == Success && type != None) {
      found = child;
    }
    if (value != NULL) {
      XFree(value);
    }
    if (found != None) {
      break;
    }
    from = child;
  }
  return found;
}

int main(int argc, char** argv)
{
  if (argc < 4) {
    fprintf(stderr, "usage: xdnd_drop X Y FILE...\n");
    return 1;
  }
  display = XOpenDisplay(NULL);
  if (display == NULL) {
    printf("no display\n");
    return 1;
  }
  const int x = atoi(argv[1]);
  const int y = atoi(argv[2]);
  size_t capacity = 1;
  for (int i = 3; i < argc; ++i) {
    capacity += 3 * strlen(argv[i]) + 16;
  }
  uriData = malloc(capacity);
  size_t length = 0;
  for (int i = 3; i < argc; ++i) {
    memcpy(uriData + length, "file://", 7);
    length += 7;
    appendEncoded(&uriData, &length, argv[i]);
    uriData[length++] = '\r';
    uriData[length++] = '\n';
  }
  uriData[length] = '\0';

  aware = XInternAtom(display, "XdndAware", False);
  selection = XInternAtom(display, "XdndSelection", False);
  enter = XInternAtom(display, "XdndEnter", False);
  position = XInternAtom(display, "XdndPosition", False);
  status = XInternAtom(display, "XdndStatus", False);
  dropAtom = XInternAtom(display, "XdndDrop", False);
  finished = XInternAtom(display, "XdndFinished", False);
  leave = XInternAtom(display, "XdndLeave", False);
  actionCopy = XInternAtom(display, "XdndActionCopy", False);
  uriList = XInternAtom(display, "text/uri-list", False);
  targets = XInternAtom(display, "TARGETS", False);

  int result = 1;
  source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, source, CurrentTime);
  const Window target = dropTargetAt(x, y);
  if (target == None) {
    printf("no window that takes drops at %d,%d\n", x, y);
  } else {
    XClientMessageEvent answer;
    sendMessage(target, enter, (long)kVersion << 24, (long)uriList, 0, 0);
    sendMessage(target, position, 0, ((long)x << 16) | (long)y, CurrentTime, (long)actionCopy);
    if (!waitForMessage(status, &answer)) {
      printf("no status from the target\n");
    } else if ((answer.data.l[1] & 1) == 0) {
      sendMessage(target, leave, 0, 0, 0, 0);
      printf("refused\n");
      result = 2;
    } else {
      sendMessage(target, dropAtom, 0, CurrentTime, 0, 0);
      if (!waitForMessage(finished, &answer)) {
        printf("no finish from the target\n");
      } else if ((answer.data.l[1] & 1) == 0) {
        printf("refused\n");
        result = 2;
      } else {
        printf("dropped\n");
        result = 0;
      }
    }
  }
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  free(uriData);
  return result;
}
