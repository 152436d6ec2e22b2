// The analysis plot windows of a calculated waveform.
//
// Each plot opens a window of its own beside the owner (the main window;
// null for none) and returns it, or null when it failed. The window deletes
// itself when closed: keep it in a QPointer to see whether it is still open.
// The samples are only read during the call; what a window needs later
// (zoom) it keeps itself, in single precision. With `dacBits` above 2 the
// plot shows the samples as a DAC of that many bits holds them, exactly as
// engine::applyDacRes(x, dacBits) would give them, without a quantised copy
// of the waveform (the plot commands pass 14).
//
// The window names are the plot's name and the title: "CCDF " + title,
// "Magnitude Spectrum " + title, "Spectrum Waterfall " + title,
// "I(t) Q(t) " + title, "Eye Diagram " + title, "Scatter Diagram " + title.
// Without data each plot shows its test data (the CCDF's named "Test Data",
// the I/Q plot's "No Data").
#pragma once

#include <QString>
#include <QWidget>
#include <complex>
#include <span>

namespace ui {

using PlotInput = std::span<const std::complex<double>>;

QWidget* AT_PlotCCDF(QWidget* owner, const QString& name, PlotInput x, double dacBits = 0);

QWidget* AT_PlotSpectrum(QWidget* owner, const QString& name, double sampleRate, PlotInput x,
                         double dacBits = 0);

// sliceTime in seconds; the plot command passes (N / sampleRate) / 200.
QWidget* AT_PlotWaterfall(QWidget* owner, const QString& name, double sampleRate, double sliceTime,
                          PlotInput x, double dacBits = 0);

// sameAxes false: I above Q in two axes; true: I and Q (magenta) in one.
QWidget* AT_PlotIQTime(QWidget* owner, const QString& name, double sampleRate, bool sameAxes,
                       PlotInput x, double dacBits = 0);

// The arguments as plotdata::eyeArguments and scatterArguments compute them
// from the answers of the commands' input dialogs. A failure is shown in the
// error box "Plot Error" ("Unable to Plot Eye Diagram" / "Unable to Plot
// Scatter Diagram", a line break and the reason) and gives null.
QWidget* AT_PlotEyeDiagram(QWidget* owner, const QString& name, PlotInput x, double samplesPerTrace,
                           double tracePeriod, double offset, double dacBits = 0);
QWidget* AT_PlotScatterDiagram(QWidget* owner, const QString& name, PlotInput x,
                               double samplesPerSymbol, double offset, bool trace,
                               double dacBits = 0);

// The two exclusive mouse modes of a plot window (the active window when
// null), switched as the Tools menu's Zoom and Rotate items do: the item's
// check mark shows the mode. Windows that are not plot windows are left alone.
void AT_Zoom(QWidget* window = nullptr);
void AT_Rotate(QWidget* window = nullptr);

// The waterfall draws with Qt Data Visualization where an OpenGL context can
// be made, else with QPainter (the offscreen platform, or PW_WATERFALL=painter).
bool waterfallUsesOpenGL();

}  // namespace ui
