#include "MorvNode/Interface/InterfaceHelper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QWindow>
#include <QTimer>
#include <QWidget>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Editor/NodeEditorIcons.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "Platform/FileAccess.h"
#include "Platform/Image.h"
#include "Platform/Unicode.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVG.h"

namespace {

// The desktop's keys for a standard command, all of them; `fallback` where it names none.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey command, const QKeySequence& fallback)
{
  QList<QKeySequence> keys = QKeySequence::keyBindings(command);
  if (keys.isEmpty() && !fallback.isEmpty()) {
    keys.append(fallback);
  }
  return keys;
}

std::function<bool()>& quitCommand()
{
  static std::function<bool()> command;
  return command;
}

// Gives `window` the front and the keyboard.
void bringToFront(QWidget& window)
{
  window.raise();
  window.activateWindow();
}

// Runs the quit command once no nested event loop (a dialog's, an alert's) is running: the code
// that opened it still refers to the documents that quitting closes. When the user cancels it (in
// a document's save question, which brings that document to the front), the window the quit came
// from, when still shown, comes back to the front with the keyboard: it would otherwise stay
// open behind the document window.
void quitFromApplicationLoop(QPointer<QWidget> from)
{
  constexpr int kRetryInterval = 50;  // milliseconds, while a nested loop ends
  QTimer::singleShot(0, qApp, [from] {
    if (QThread::currentThread()->loopLevel() > 1) {
      QTimer::singleShot(kRetryInterval, qApp, [from] { quitFromApplicationLoop(from); });
      return;
    }
    if (!quitCommand()) {
      QApplication::quit();
      return;
    }
    if (quitCommand()() || from == nullptr || !from->isVisible()) {
      return;
    }
    bringToFront(*from);
    // Once more after the question's own hiding is through: it hands the activation back to the
    // document window, and a window manager may do so on a later pass.
    QTimer::singleShot(0, from, [from] {
      if (from != nullptr && from->isVisible()) {
        bringToFront(*from);
      }
    });
  });
}

// A dialog or a panel that has the keyboard gives it back as it is hidden: a dialog to the window
// it belongs to, a panel of its own (the node reference, the feedback window, the preview panel)
// to the window that had the keyboard before it. A window manager does so; on a bare X server the
// keyboard stays on no window once the window that had it is gone, and the document's keys do
// nothing until the user clicks into it. The window asks for the keyboard at once, before what
// follows the dialog (a window opened from its choice) asks for it in turn.
class KeyboardBackFromDialogs final : public QObject {
public:
  static constexpr const char* kObjectName = "KeyboardBackFromDialogs";

  explicit KeyboardBackFromDialogs(QObject* application)
    : QObject(application)
  {
    setObjectName(kObjectName);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::WindowActivate && event->type() != QEvent::Hide) {
      return false;
    }
    auto* window = qobject_cast<QWidget*>(watched);
    if (window == nullptr || !window->isWindow() || window->windowType() == Qt::Popup ||
        window->windowType() == Qt::ToolTip) {
      return false;
    }
    const bool dialog = qobject_cast<QDialog*>(window) != nullptr;
    if (event->type() == QEvent::WindowActivate) {
      if (!dialog && window != lastWindow_) {
        windowBefore_ = lastWindow_;
        lastWindow_ = window;
      }
      return false;
    }
    // (QApplication::activeWindow is no guide here: it is cleared as a modal dialog closes.) A
    // window that stands for the one hidden (the completion list of the file chooser's name field,
    // which has the keyboard while a typed path is completed) counts as that window.
    const QWindow* focus = QGuiApplication::focusWindow();
    while (focus != nullptr && focus != window->windowHandle() && focus->transientParent() != nullptr) {
      focus = focus->transientParent();
    }
    if (focus != nullptr && focus != window->windowHandle()) {
      return false;  // the keyboard is elsewhere already
    }
    QWidget* owner = nullptr;
    if (window->parentWidget() != nullptr) {
      owner = window->parentWidget()->window();
    } else {
      owner = window == lastWindow_ ? windowBefore_.data() : lastWindow_.data();
    }
    // Asked of the window system directly: the window counts as active still while its dialog
    // has the keyboard, and QWidget::activateWindow would ask for nothing.
    if (owner != nullptr && owner != window && owner->isVisible() && owner->windowHandle() != nullptr) {
      owner->raise();
      owner->windowHandle()->requestActivate();
    }
    return false;
  }

private:
  QPointer<QWidget> lastWindow_;    // the last window other than a dialog to have the keyboard
  QPointer<QWidget> windowBefore_;  // the one that had it before that
};

// A tool window answers the keys of the window it belongs to as well (Qt's window shortcuts reach
// through it to its parent's): a Close of its own would make Ctrl+W ambiguous, and neither would
// run. It takes its Close and Quit keys before any shortcut sees them instead.
class ToolWindowKeys final : public QObject {
public:
  ToolWindowKeys(QWidget& window, QList<QKeySequence> closeKeys, QList<QKeySequence> quitKeys)
    : QObject(&window), window_(window), closeKeys_(std::move(closeKeys)), quitKeys_(std::move(quitKeys))
  {
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched != &window_ || event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    const bool close = closeKeys_.contains(pressed);
    if (!close && !quitKeys_.contains(pressed)) {
      return false;
    }
    event->accept();
    // After the key's own delivery, which goes on to the window's focus widget.
    QWidget* window = &window_;
    QTimer::singleShot(0, window, [window, close] {
      if (close) {
        window->close();
      } else {
        InterfaceHelper::quitFrom(*window);
      }
    });
    return true;
  }

private:
  QWidget& window_;  // the parent
  QList<QKeySequence> closeKeys_;
  QList<QKeySequence> quitKeys_;
};

QPalette darkPalette()
{
  QPalette palette;
  const QColor window(45, 45, 48);
  const QColor base(30, 30, 32);
  const QColor text(225, 225, 225);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Highlight, QColor(42, 110, 200));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Links (the node reference's sample documents) in a blue that reads on the dark base.
  palette.setColor(QPalette::Link, QColor(108, 180, 255));
  palette.setColor(QPalette::LinkVisited, QColor(195, 155, 255));
  palette.setColor(QPalette::Dark, QColor(20, 20, 22));
  palette.setColor(QPalette::Mid, QColor(60, 60, 64));
  // The bright side of bevels, a little lighter than the window: left at the desktop's white, it
  // draws the white copy that styles etch under disabled texts (menu items).
  palette.setColor(QPalette::Light, QColor(72, 72, 76));
  palette.setColor(QPalette::Midlight, QColor(60, 60, 64));
  // Disabled texts are dimmer than enabled ones and still read (4.5:1 on the window) without an
  // etched copy: the disabled bevel colour is the window's own.
  const QColor disabledText(154, 154, 154);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::Light, window);
  return palette;
}

QPalette lightPalette()
{
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(239, 239, 239));
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Button, QColor(239, 239, 239));
  palette.setColor(QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Dark, QColor(160, 160, 160));
  // The text roles above are set for every state: disabled texts (menu items with nothing to
  // act on) are grey again, as the desktop draws them.
  const QColor disabledText(140, 140, 140);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  return palette;
}

// Where icons are looked for below the resource folder, in this order.
constexpr std::array<const char*, 3> kIconFolders{"node icons/", "interface icons/", ""};

// Drawn icons are rendered with this many pixels per point, enough for high-density screens;
// on others Qt scales them down.
constexpr double kDrawnIconPixelsPerPoint = 2.0;

// Icon sources are a few kilobytes; anything far larger is not one of ours.
constexpr std::size_t kMaximumDrawnIconBytes = 1 << 20;

// The file of that name in the first icon folder that has one.
std::optional<std::filesystem::path> iconFile(const std::string& name)
{
  for (const char* folder : kIconFolders) {
    if (std::optional<std::filesystem::path> path = MVApplicationResources::pathForResource(std::string(folder) + name)) {
      return path;
    }
  }
  return std::nullopt;
}

// The drawing an icon is made from when no picture file of its name exists: the SVG file of
// the same name with ".svg" in place of the extension, in the same folders.
std::optional<std::filesystem::path> drawnIconSource(const std::string& name)
{
  std::filesystem::path source(name);
  source.replace_extension(".svg");
  return iconFile(source.string());
}

// The SVG drawing rendered into a bitmap at kDrawnIconPixelsPerPoint, sized in points to the
// drawing's own size; nullopt for an unreadable or empty drawing.
std::optional<pf::Image> drawnIcon(const std::filesystem::path& source)
{
  const std::optional<std::string> text = pf::readRegularTextFile(source, kMaximumDrawnIconBytes);
  if (!text || text->empty() || !pf::isValidUTF8(*text)) {
    return std::nullopt;
  }
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(*text);
  if (svg == nullptr) {
    return std::nullopt;
  }
  pf::Size size = svg->proposedViewSize();
  if (!(size.width > 0.0 && size.height > 0.0)) {
    size = svg->viewBox().size;
  }
  if (!(size.width > 0.0 && size.height > 0.0) || size.width > 1024.0 || size.height > 1024.0) {
    return std::nullopt;
  }
  std::optional<pf::Image> image =
      svg->imageWithSize(pf::Size(size.width * kDrawnIconPixelsPerPoint, size.height * kDrawnIconPixelsPerPoint));
  if (!image) {
    return std::nullopt;
  }
  image->setSize(size);
  return image;
}

// Node class icons ("node_icon_...") that no file or drawing provides are the node editor's
// drawings of the class, so a node looks the same in the inspector, the timeline and the editor.
// Points square.
constexpr int kNodeClassIconPoints = 20;

// The node editor's icon of the first registered class with that icon name, at
// kDrawnIconPixelsPerPoint; nullopt when no class has it, or off the interface thread (the
// editor draws into pixmaps, which only that thread may use).
std::optional<pf::Image> nodeClassIcon(const std::string& name)
{
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return std::nullopt;
  }
  const MVClassRegistry& registry = MVClassRegistry::shared();
  for (const std::string& className : registry.nodeClassNames()) {
    const MVNodeClass* nodeClass = registry.nodeClass(className);
    if (nodeClass == nullptr || nodeClass->iconName != name) {
      continue;
    }
    const QImage drawn = NodeEditorIcons::nodeIcon(className, name, kNodeClassIconPoints)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(drawn.width(), drawn.height());
    if (drawn.isNull() || !bitmap) {
      return std::nullopt;
    }
    for (int y = 0; y < drawn.height(); ++y) {
      const auto* source = reinterpret_cast<const std::uint32_t*>(drawn.constScanLine(y));
      std::copy(source, source + drawn.width(), bitmap->row(y).begin());
    }
    pf::Image image = pf::Image::fromBitmap(std::move(*bitmap));
    image.setSize(pf::Size(kNodeClassIconPoints, kNodeClassIconPoints));
    return image;
  }
  return std::nullopt;
}

}  // namespace

InterfaceHelper& InterfaceHelper::shared()
{
  // Created once, also when several threads ask at the same time.
  static InterfaceHelper* helper = new InterfaceHelper();
  return *helper;
}

void InterfaceHelper::setStandardShortcut(QAction& action, QKeySequence::StandardKey command,
                                          const QKeySequence& fallback)
{
  action.setShortcuts(standardKeys(command, fallback));
}

void InterfaceHelper::setUpAuxiliaryWindow(QWidget& window, bool escape)
{
  QList<QKeySequence> closeKeys = standardKeys(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
  if (escape) {
    closeKeys << QKeySequence(Qt::Key_Escape);
  }
  const QList<QKeySequence> quitKeys = standardKeys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
  window.setAttribute(Qt::WA_QuitOnClose, false);
  if (window.windowType() == Qt::Tool && window.parentWidget() != nullptr) {
    new ToolWindowKeys(window, closeKeys, quitKeys);
    return;
  }
  auto* close = new QAction(&window);
  close->setShortcuts(closeKeys);
  close->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(close, &QAction::triggered, &window, [&window] { window.close(); });
  window.addAction(close);
  auto* quit = new QAction(&window);
  quit->setShortcuts(quitKeys);
  quit->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(quit, &QAction::triggered, &window, [&window] { quitFrom(window); });
  window.addAction(quit);
}

void InterfaceHelper::quitFrom(QWidget& window)
{
  if (auto* dialog = qobject_cast<QDialog*>(&window); dialog != nullptr && dialog->isModal() && dialog->isVisible()) {
    dialog->reject();
  }
  quitFromApplicationLoop(QPointer<QWidget>(&window));
}

void InterfaceHelper::returnKeyboardFromDialogs()
{
  // Only X leaves the keyboard on no window; elsewhere the window system (a Wayland compositor,
  // the offscreen platform of the tests) hands it on by itself.
  QCoreApplication* application = QCoreApplication::instance();
  if (application != nullptr && QGuiApplication::platformName() == QLatin1String("xcb") &&
      application->findChild<QObject*>(KeyboardBackFromDialogs::kObjectName, Qt::FindDirectChildrenOnly) == nullptr) {
    application->installEventFilter(new KeyboardBackFromDialogs(application));
  }
}

void InterfaceHelper::setQuitCommand(std::function<bool()> command)
{
  quitCommand() = std::move(command);
}

void InterfaceHelper::setInterfaceMode(long long mode)
{
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return;
  }
  if (mode == 1) {
    QApplication::setPalette(lightPalette());
  } else if (mode == 2) {
    QApplication::setPalette(darkPalette());
  } else {
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
}

bool InterfaceHelper::isSystemDarkMode()
{
  const QPalette palette = QApplication::palette();
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool InterfaceHelper::shouldAnimate() const
{
  return animationsEnabled_ && pf::UserDefaults::standard().boolForKey("Interface Animations");
}

QImage InterfaceHelper::interfaceIconNamed(const std::string& name)
{
  if (auto cached = interfaceIcons_.find(name); cached != interfaceIcons_.end()) {
    return cached->second;
  }
  const std::shared_ptr<const pf::Image> icon = interfaceIconImageNamed(name);
  if (icon == nullptr) {
    return {};
  }
  // Drawn icons carry more pixels than points (for high-density screens): the image keeps that
  // ratio, so it measures its point size wherever Qt shows it.
  const double ratio = icon->size().width > 0.0 ? std::max(1.0, icon->pixelSize().first / icon->size().width) : 1.0;
  const std::optional<pf::Bitmap> bitmap = icon->renderedBitmap(ratio);
  if (!bitmap) {
    return {};
  }
  const QImage view(reinterpret_cast<const uchar*>(bitmap->data()), bitmap->width(), bitmap->height(),
                    static_cast<qsizetype>(bitmap->stride()), QImage::Format_ARGB32_Premultiplied);
  QImage image = view.copy();
  image.setDevicePixelRatio(ratio);
  interfaceIcons_[name] = image;
  return image;
}

QImage InterfaceHelper::menuIconImageNamed(const std::string& name)
{
  if (name.empty()) {
    return {};
  }
  if (auto cached = menuIcons_.find(name); cached != menuIcons_.end()) {
    return cached->second;
  }
  const QImage icon = interfaceIconNamed(name);
  if (icon.isNull()) {
    FeedbackManager::log("Failed to get menu icon %@", name);
    return {};
  }
  // 16 points high with the aspect ratio kept; the full-size icon stays as it is.
  const double ratio = icon.devicePixelRatio();
  QImage menu = icon.scaledToHeight(static_cast<int>(std::lround(16.0 * ratio)), Qt::SmoothTransformation);
  menu.setDevicePixelRatio(ratio);
  menuIcons_[name] = menu;
  return menu;
}

QIcon InterfaceHelper::menuIconNamed(const std::string& name)
{
  const QImage image = menuIconImageNamed(name);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

std::shared_ptr<const pf::Image> InterfaceHelper::interfaceIconImageNamed(const std::string& name)
{
  if (name.empty()) {
    FeedbackManager::log("Warning, interfaceIconImageNamed called with no iconName");
    return nullptr;
  }
  if (auto cached = coreIcons_.find(name); cached != coreIcons_.end()) {
    return cached->second;
  }
  std::optional<pf::Image> image;
  if (const std::optional<std::filesystem::path> path = iconFile(name); path && path->extension() == ".svg") {
    image = drawnIcon(*path);
  } else if (path) {
    image = pf::Image::fromFile(path->string());
    if (image && image->bitmap() != nullptr) {
      // A picture file counts one point per pixel, whatever resolution it states.
      image->setSize(pf::Size(image->bitmap()->width(), image->bitmap()->height()));
    }
  } else if (const std::optional<std::filesystem::path> source = drawnIconSource(name)) {
    image = drawnIcon(*source);
  } else if (std::optional<pf::Image> classIcon = nodeClassIcon(name)) {
    image = std::move(classIcon);
  } else {
    FeedbackManager::log("Warning, interfaceIconImageNamed could not find icon '%@' in bundle", name);
    return nullptr;
  }
  if (!image) {
    FeedbackManager::log("Error, interfaceIconImageNamed could not load icon '%@'", name);
    return nullptr;
  }
  auto shared = std::make_shared<const pf::Image>(std::move(*image));
  coreIcons_[name] = shared;
  return shared;
}
