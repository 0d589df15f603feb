#pragma once

#include <string>

// What the core needs of a modal alert. The interface layer installs a QMessageBox presenter;
// tests install a recording fake; with none installed, alerts are only logged.
class AlertPresenter {
public:
  virtual ~AlertPresenter() = default;
  // May return before the user has seen the alert: the interface's presenter opens it once the
  // event being handled is done (callers must not rely on the user having read it).
  virtual void presentAlert(const std::string& title, const std::string& text) = 0;
};
