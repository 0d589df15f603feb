#pragma once

#include <QFont>
#include <QLabel>
#include <QStaticText>
#include <QString>

// A label of one line of plain text that keeps its text laid out between paints. QLabel lays
// out and shapes its text anew on every paint, which for the hundred or so labels of a screen
// full of node boxes is a fifth of a repaint of the editor. Anything else a QLabel shows (rich
// or wrapped text, several lines, a picture, a frame or margin, selectable text, a style sheet)
// is drawn by QLabel itself, as are labels with a buddy (their mnemonic is underlined).
class KeptTextLabel : public QLabel {
  Q_OBJECT

public:
  using QLabel::QLabel;

  // Whether a paint draws the kept text rather than handing over to QLabel.
  bool drawsKeptText() const;
  // A text wider than the label is cut with an ellipsis where the mode says (QLabel clips it,
  // as does this label by default).
  void setElideMode(Qt::TextElideMode mode);
  // The text as the label draws it now.
  QString shownText() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QStaticText kept_;
  QFont keptFont_;
  QString keptSource_;
  int keptWidth_ = -1;
  Qt::TextElideMode elideMode_ = Qt::ElideNone;
};
