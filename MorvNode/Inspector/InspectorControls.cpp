/*
 * Builds the controls that parameter rows share (name labels, wrapping text areas, number fields,
 * the keyframe mark) and measures text to lay them out. A row's initInterface calls beginInterface
 * first and builds no controls when it answers false. Name placement goes through nameAdvance, a
 * per-process cache of text advances keyed by font and text, and falls back to wrappedHeight when
 * a name must wrap. setFittedTitle may insert line breaks into a check box's text, so it keeps the
 * whole title as the accessible name, which fittedTitle reads back. fieldTookFocus reports a
 * focused field to the parameter's node controller.
 */
#include "MorvNode/Inspector/InspectorControls.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/KeptTextLabel.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Inspector/InspectorIcons.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODTextField/ODTextField.h"

QLabel* InspectorControls::label(QWidget* row, const QString& toolTip, const char* colorName, bool primaryFont)
{
  // A KeptTextLabel keeps its laid-out text between paints, and right elision cuts a long name
  // with an ellipsis instead of clipping it; being transparent for mouse events lets clicks on the
  // name fall through to the row.
  auto* label = new KeptTextLabel(row);
  label->setFont(primaryFont ? MVParameterView::primaryFont() : MVParameterView::labelFont());
  label->setElideMode(Qt::ElideRight);
  label->setToolTip(toolTip);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  MVAppearance::setTextColor(label, colorName);
  return label;
}

bool InspectorControls::beginInterface(MVParameterView& row, bool hasParameter)
{
  row.setLayoutSpaceBelow(2);
  // The qualified call skips virtual dispatch, so a row that overrides initInterface and calls
  // this from its override runs the base version without recursing into itself.
  row.MVParameterView::initInterface();
  if (!hasParameter) {
    // The base interface has already been built by this point; only the row's own controls are
    // left out.
    FeedbackManager::log("Warning, %@ initInterface called with no parameter set", row.description());
    return false;
  }
  return true;
}

void InspectorControls::releaseHoverControls(HoverControlsDelegate* row)
{
  // When no hover control exists, the null answer skips the release.
  if (HoverControlsView* controls = HoverControlsView::existingHoverControls()) {
    controls->releaseDelegate(row);
  }
}

QPlainTextEdit* InspectorControls::textArea(QWidget* row, const QRect& geometry, const QString& toolTip,
                                            const QString& text)
{
  auto* area = new QPlainTextEdit(row);
  area->setGeometry(geometry);
  area->setFont(MVParameterView::primaryFont());
  area->setToolTip(toolTip);
  area->setPlainText(text);
  area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setTabChangesFocus(true);
  area->document()->setDocumentMargin(2);
  MVAppearance::setTextColor(area, "NodeParameterText");
  // The row's eventFilter sees the area's events before the area handles them.
  area->installEventFilter(row);
  MVParameterView::commitsWhenEditingEnds(*area);
  return area;
}

QSize InspectorControls::textAreaContentSize(const QPlainTextEdit& area)
{
  // Frame and document margin count on both sides: a frame width of 1 and a margin of 2 give 2 + 4
  // = 6.
  const int margins = 2 * area.frameWidth() + 2 * static_cast<int>(std::ceil(area.document()->documentMargin()));
  // Clamped to 1 so an area not yet sized still wraps to a positive width.
  const int width = std::max(1, area.width() - margins);
  // An empty area is measured as one space, so it still needs one line of height.
  const QString text = area.toPlainText().isEmpty() ? QStringLiteral(" ") : area.toPlainText();
  // The very tall rectangle leaves the height free while the width forces the wrapping;
  // TextWrapAnywhere breaks a word wider than the width instead of letting it overflow.
  const QRect bounds = QFontMetrics(area.font())
                           .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
  return {bounds.width() + margins, bounds.height() + margins};
}

ODTextField* InspectorControls::valueField(MVParameterView& row, ODTextFieldMouseTrackingDelegate& pointer,
                                          ODTextFieldFirstResponderDelegate& focus, const QString& toolTip)
{
  auto* field = new ODTextField(&row);
  field->setFont(MVParameterView::primaryFont());
  field->setToolTip(toolTip);
  MVAppearance::setTextColor(field, "NodeParameterText");
  field->setMouseTrackingDelegate(&pointer);
  field->setFirstResponderTrackingDelegate(&focus);
  // The row is the connection's context object, so the connection is dropped when the row is
  // destroyed and the captured pointer is never called on a dead row.
  QObject::connect(field, &ODTextField::action, &row, [row = &row](ODTextField* sender) { row->valueControlChanged(sender); });
  return field;
}

QLabel* InspectorControls::keyframeMarker(QWidget* row)
{
  auto* marker = new QLabel(row);
  marker->resize(10, 10);
  MVAppearance::follow(marker, "picture", [marker] {
    // Drawn at 10 points to match the 10-by-10 size set above, in the DragEditColor tint.
    marker->setPixmap(InspectorIcons::image("Keyframe", 10, MVInterfaceAssets::color("DragEditColor")));
  });
  marker->setToolTip(
      QCoreApplication::translate("InspectorControls", "The parameter is controlled by an animation timeline track"));
  marker->hide();
  return marker;
}

void InspectorControls::showValue(ODTextField* field, double value)
{
  // A set edit-start string marks an edit in progress.
  if (field->editStartContentString().has_value()) {
    return;
  }
  field->setDoubleValue(value);
}

void InspectorControls::fieldTookFocus(MVParameter& parameter, bool fieldEnabled)
{
  if (!parameter.canEditValue() || !fieldEnabled || parameter.layoutHidden()) {
    return;
  }
  MVNodeDelegate* controller = parameter.nodeController();
  if (controller == nullptr) {
    return;
  }
  // Only a controller that is an MVNodeController is told which parameter was selected; any other
  // delegate goes straight to the drag-edit step.
  if (auto* graph = dynamic_cast<MVNodeController*>(controller)) {
    graph->parameterSelected(&parameter);
  }
  // A drag-edit transform type of 0 means none. A parameter already selected for drag editing is
  // not selected again.
  if (parameter.dragEditTransformType() != 0 && !parameter.layoutDragEditSelected()) {
    controller->dragEditParameterSelected(&parameter);
  }
}

QString InspectorControls::wrappedText(const QString& text, const QFontMetrics& metrics, int width)
{
  QStringList lines;
  QString line;
  // SkipEmptyParts makes runs of spaces collapse to one. For example, with a width of 50, where
  // "ab cd" measures 40 and "ab cd ef" measures 60, the result is "ab cd\nef".
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // An empty line always takes the next word, so a word wider than the width starts a line of
    // its own rather than producing an empty line.
    if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
      line = longer;
    } else {
      lines << line;
      line = word;
    }
  }
  // The last line is pushed here; text of spaces alone gives an empty string.
  if (!line.isEmpty()) {
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

int InspectorControls::wrappedHeight(const QString& text, const QFontMetrics& metrics, int width)
{
  // The extra point keeps descenders of the last line from being clipped by the label.
  return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height() + 1;
}

namespace {

// Names' advances (in their fonts) kept: every box of a kind places the same names, and shaping
// each again cost a box view made a good part of its time. Past this many the kept advances are
// measured anew (a few bytes each; the rows of every kind of box name a few hundred).
constexpr std::size_t kNameAdvancesKept = 4096;

int nameAdvance(const QFont& font, const QFontMetrics& metrics, const QString& text)
{
  static std::unordered_map<QString, int> kept;
  // The font key is part of the cache key, so the same text in two fonts is kept as two entries.
  const QString key = font.key() + u'|' + text;
  if (const auto found = kept.find(key); found != kept.end()) {
    return found->second;
  }
  // When the cap is reached the whole map is cleared rather than evicting entries one by one;
  // later names are measured again as they come.
  if (kept.size() >= kNameAdvancesKept) {
    kept.clear();
  }
  return kept.emplace(key, metrics.horizontalAdvance(text)).first->second;
}

}  // namespace

int InspectorControls::placeName(QLabel& label, int top, const QRect& besideRect, int room)
{
  const QFontMetrics metrics(label.font());
  const bool beside = nameAdvance(label.font(), metrics, label.text()) <= room;
  // Word wrap is set only when the name goes on its own lines; a wrapped KeptTextLabel is then
  // painted by QLabel itself.
  label.setWordWrap(!beside);
  if (beside) {
    label.setGeometry(besideRect);
    return top;
  }
  label.setGeometry(besideRect.x(), top, besideRect.width(),
                    wrappedHeight(label.text(), metrics, besideRect.width()));
  // The control goes just below the bottom of the wrapped name.
  return label.y() + label.height();
}

void InspectorControls::setFittedTitle(QCheckBox& box, const QString& title, int room)
{
  box.setAccessibleName(title);
  box.setText(title);
  const QFontMetrics metrics(box.font());
  // What the indicator and its spacing take beside the text.
  const int besides = box.sizeHint().width() - metrics.horizontalAdvance(title);
  // Continuing that example with a room of 100, the title is wrapped to 100 - 20 = 80 points.
  if (box.sizeHint().width() > room) {
    box.setText(wrappedText(title, metrics, room - besides));
  }
  box.resize(box.sizeHint());
}

QString InspectorControls::fittedTitle(const QCheckBox& box)
{
  // The box's text may hold inserted line breaks, so the accessible name is the only whole copy of
  // the title.
  return box.accessibleName();
}
