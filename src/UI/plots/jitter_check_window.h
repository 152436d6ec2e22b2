// The Jitter Check window: the time interval error (TIE) a waveform carries
// against time, the TIE's spectrum, and the table of the jitter self-check's
// figures with their verdicts and tolerances, all from one
// engine::checkJitterWaveform run (nothing is measured here).
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "UI/plots/data/samples.h"
#include "engine/jitter_check.h"

namespace ui {

// What the window shows: the check (its series let go) and the series in
// single precision for drawing, with their ranges.
struct JitterCheckPlot {
    engine::JitterCheck check;
    plotdata::BigVector<float> tieUi;       // TIE of sample k, UI
    plotdata::BigVector<float> spectrumUi;  // amplitude of TIE line k, UI, k = 0 .. N/2
    float tieLow = 0, tieHigh = 0;          // smallest and largest finite TIE
    float lineHigh = 0;                     // largest line above 0 Hz
    float lineLow = 0;                      // smallest positive line above 0 Hz (0: none)
    std::string conditions;                 // what the check assumed, one line
};

// Takes the series of a check made with keepTie and keepSpectrum over. No Qt:
// it runs on the worker thread beside the check.
JitterCheckPlot jitterCheckPlot(engine::JitterCheck check, std::string conditions);

// Opens the window "Jitter Check " + name beside the owner and returns it
// (it deletes itself when closed). The TIE plot is "AT_JitterTie", the
// spectrum "AT_JitterSpectrum", the table (one row per check, in the
// check's order: verdict, check, measured, asked for, tolerance, note)
// "AT_JitterTable" and the line above it "AT_JitterSummary".
QWidget* AT_PlotJitterCheck(QWidget* owner, const QString& name, JitterCheckPlot plot);

}  // namespace ui
