/*
 * Implements the window that gathers a technical-information report and lets the user copy it or
 * mail it to support. defaultSources collects the application's version, the screens, the
 * installation folder, whether the default resource is found, and the feedback log kept in user
 * defaults. openFeedbackDialogue shows the window with a busy indicator and hands those sources to
 * the report, whose callback replaces the view's text each time it is called. Copy and e-mail both
 * read whatever the view holds at that moment.
 */
#include "MorvNode/Interface/FeedbackWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextOption>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Interface/ApplicationPanels.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// "mailto:" to the support address with the subject and, when given, the body; every field
// percent-encoded.
QUrl mailLink(const QString& subject, const QString& body)
{
  // The subject and body are percent-encoded into the raw bytes and the whole link is parsed in
  // strict mode, so an & or ? in the title or the report cannot split the query.
  QByteArray link = QByteArray("mailto:") + TechnicalInformationReport::kSupportAddress;
  link += "?subject=" + QUrl::toPercentEncoding(subject);
  link += "&body=" + QUrl::toPercentEncoding(body);
  return QUrl::fromEncoded(link, QUrl::StrictMode);
}

}  // namespace

FeedbackWindow::FeedbackWindow(QWidget* parent)
  : QWidget(parent, Qt::Window)
{
  resize(640, 520);
  InterfaceHelper::setUpAuxiliaryWindow(*this, true);
  auto* layout = new QVBoxLayout(this);
  auto* status = new QHBoxLayout;
  spinner_ = new QProgressBar;
  // A range of 0 to 0 makes the progress bar an indeterminate busy indicator rather than a
  // percentage.
  spinner_->setRange(0, 0);
  spinner_->setMaximumWidth(120);
  loadingLabel_ = new QLabel(tr("Gathering technical information..."));
  status->addWidget(spinner_);
  status->addWidget(loadingLabel_, 1);
  layout->addLayout(status);
  textView_ = new QPlainTextEdit;
  textView_->setReadOnly(true);
  // Lines such as the installation path's run wider than the window with the desktop's fonts:
  // they wrap at the view's width instead of hiding behind a horizontal scroll. Copy and the
  // e-mail take the text as it is, unwrapped.
  textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->addWidget(textView_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  copyButton_ = new QPushButton(tr("Copy"));
  emailButton_ = new QPushButton(tr("Send e-mail"));
  buttons->addWidget(copyButton_);
  buttons->addWidget(emailButton_);
  layout->addLayout(buttons);
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyText(); });
  connect(emailButton_, &QPushButton::clicked, this, [this] { sendEmail(); });
}

FeedbackWindow::~FeedbackWindow() = default;

TechnicalInformationReport::Sources FeedbackWindow::defaultSources(std::string customContent)
{
  TechnicalInformationReport::Sources sources;
  sources.appName = "Morvalis";
  sources.appVersion = MVApplicationResources::applicationVersion();
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen == nullptr) {
      // A missing screen still adds a marker, so there is one entry per listed screen.
      sources.screens += " [unknown screen]";
      continue;
    }
    const QSize size = screen->size();
    const double ratio = screen->devicePixelRatio();
    // Each screen adds one bracketed entry with its logical size, and its pixel ratio only when
    // that is not 1: a 1280x800 screen at ratio 2 adds " [1280x800 X2]", the same screen at ratio
    // 1 adds " [1280x800]".
    sources.screens += ratio != 1.0 ? QStringLiteral(" [%1x%2 X%3]").arg(size.width()).arg(size.height()).arg(ratio).toStdString()
                                    : QStringLiteral(" [%1x%2]").arg(size.width()).arg(size.height()).toStdString();
  }
  sources.customContent = std::move(customContent);
  sources.installationFolder = MVApplicationResources::applicationFolder();
  sources.resourcesFound = MVApplicationResources::pathForResource("Default.mvdx").has_value();
  const pf::PlistValue log = pf::UserDefaults::standard().objectForKey(FeedbackManager::kLogArrayKey);
  // The log is taken only when the stored value is an array; anything else leaves the sources' log
  // entries as they were default-constructed.
  if (const pf::PlistValue::Array* entries = log.asArray()) {
    sources.logEntries = *entries;
  }
  return sources;
}

void FeedbackWindow::openFeedbackDialogue(const QString& title, TechnicalInformationReport::Sources sources)
{
  setWindowTitle(title);
  // The previous report's text is cleared and the busy indicator shown again, so reopening starts
  // from an empty view.
  textView_->clear();
  loadingLabel_->show();
  spinner_->show();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred on the primary screen's available area using the window's current size, before it is
    // shown.
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
  // The callback captures this; the report refills the view through updateTextView each time it
  // calls back.
  report_.start(std::move(sources), [this](const std::string& text, bool finished) { updateTextView(text, finished); });
}

void FeedbackWindow::updateTextView(const std::string& text, bool finished)
{
  textView_->setPlainText(QString::fromStdString(text));
  // Only the final call hides the indicator and emits gatheringFinished; earlier calls only
  // replace the text.
  if (finished) {
    loadingLabel_->hide();
    spinner_->hide();
    emit gatheringFinished();
  }
}

QString FeedbackWindow::text() const
{
  return textView_->toPlainText();
}

void FeedbackWindow::copyText()
{
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text());
  // The clipboard is read back to check that the text arrived; a mismatch shows an error that
  // suggests copying by hand.
  if (clipboard->text() != text()) {
    FeedbackManager::showNSAlert("Error",
                                 "Could not put the text on the pasteboard for some reason. Try selecting and copying "
                                 "it instead.");
  }
}

void FeedbackWindow::sendEmail()
{
  // The body is built from the view's text at the moment of the click, whether gathering has
  // finished or not.
  const QString body = QString::fromStdString(TechnicalInformationReport::mailBody(text().toStdString()));
  if (ApplicationPanels::openUrl(mailLink(windowTitle(), body))) {
    return;
  }
  // When the link with the full report cannot be opened, a second link carries only a placeholder
  // body asking for the text to be pasted in; its result is not checked.
  ApplicationPanels::openUrl(mailLink(windowTitle(), QStringLiteral("[paste in the technical information here]")));
}
