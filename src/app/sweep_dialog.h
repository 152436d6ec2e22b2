// Configuration > Tolerance Sweep: the sweep of the command line in a
// dialog. It runs the same engine (sweep/sweep.h) on a worker thread with
// the window's settings and instrument, shows each row in a table and the
// tolerance curve against the mask on log-log axes, and saves the results
// as CSV or JSON.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "sweep/sweep.h"

namespace app {

class SweepDialog : public QDialog {
  public:
    explicit SweepDialog(QWidget* parent = nullptr);
    ~SweepDialog() override;

    // For tests: the widgets by object name ("points", "file", "margin",
    // "marginPct", "search", "resolutionPct", "dwell", "check", "start",
    // "stop", "save", "results", "status", "chart"), and whether a sweep runs.
    bool running() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void start();
    std::optional<sweep::Verdict> ask(const sweep::Probe& probe);
    void showResults();
    void finish();
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Opens the dialog modal over `parent`.
void runSweepDialog(QWidget* parent);

}  // namespace app
