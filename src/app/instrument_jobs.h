// The window's instrument operations: the download and playback sequences
// and the stop sequence run on a worker thread, one at a time, while the
// windows keep painting; after a second a progress dialog shows what is being
// sent (the bytes of a download), with Cancel where the connection can stop
// between two pieces. The records are read here, on the user-interface
// thread, before the work starts; the results come back to it.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "instrument/wrappers.h"
#include "value/value.h"

namespace app {

struct DownloadOutcome {
    instrument::Result download;
    std::optional<instrument::Result> play;  // run only after a download that succeeded
    // What the instrument's error queue held after a download and playback
    // that both succeeded: the transfer succeeds when the bytes arrive, so
    // only the instrument can tell that it could not store or play them.
    std::vector<std::string> instrumentErrors;
};

// Whether a download over this connection can stop between two pieces: a
// raw socket (LAN) or VXI-11 (TCPIP) connection, which the instrument's
// parser forgets with the connection. Over GPIB and RS-232 the instrument
// would take whatever came next as the rest of the block.
bool canStopMidTransfer(const host::Value& configuration);

// The waveform, its markers and `SigGenSettings.Title` through the download
// wrapper, then the playback sequence of appInfo.Platform ("c": the current
// generation) when the download succeeded. A cancelled download ends with
// -1 and "Download cancelled" and plays nothing.
DownloadOutcome downloadAndPlay(const common::AppRecords& records, QWidget* parent);
// The playback sequence alone (the settings and the waveform stored under
// the title).
instrument::Result playSettings(const common::AppRecords& records, QWidget* parent);
// The stop sequence: RF output, modulation and ARB off.
instrument::Result stopInstrument(const common::AppRecords& records, QWidget* parent);

}  // namespace app
