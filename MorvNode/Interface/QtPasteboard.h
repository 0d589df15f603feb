#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QMetaObject>

#include "MorvNode/Document/MVPasteboard.h"

// The core's clipboard over Qt's: every representation goes into one QMimeData, so a pasting
// program takes the type it reads best.
//
// The types offered are read from the desktop once per change of the clipboard: the Edit menu
// asks for them after every edit, and each reading asks the display server who holds the
// clipboard and lists every image format Qt reads. A change (ours or another program's, which
// the toolkit reports) or the application becoming active again has them read anew.
class QtPasteboard final : public MVPasteboard {
public:
  QtPasteboard() = default;
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  bool setContents(const std::vector<Item>& items) override;
  std::vector<std::string> types() const override;
  std::optional<std::vector<std::uint8_t>> dataForType(const std::string& mimeType) const override;

private:
  // Starts watching for changes that make the types read stale; false without an application.
  bool watchChanges() const;

  mutable std::optional<std::vector<std::string>> types_;  // as last read; nullopt: read anew
  mutable std::vector<QMetaObject::Connection> watches_;
};
