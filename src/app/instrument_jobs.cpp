/*
 * Runs the instrument sequences (download then play, play alone, and stop) as background tasks
 * through ui::runInBackground. Each job first copies what it needs from the records. A network
 * connection is first checked once with unreachable, so an absent host fails before any command of
 * the sequence is sent. During a download, a scoped module-progress listener passes byte counts to
 * the dialog and carries a cancel request back to the transfer. Results go into locals that the
 * worker captures by reference, and they are returned only after runInBackground returns.
 */
#include "app/instrument_jobs.h"

#include <strings.h>

#include <optional>
#include <utility>

#include "UI/background_task.h"
#include "host/module_call.h"
#include "host/ui_service.h"
#include "instrument/playback.h"
#include "instrument/status.h"

namespace app {
namespace {

// The playback sequence of the platform: "c" is the current generation.
instrument::Result play(const std::string& title, const common::SigGenSettingsRecord& settings,
                        const host::Value& configuration, const std::string& platform) {
    // Platform "c" calls its playback sequence with the settings record as it is.
    if (platform == "c") {
        return instrument::KestrelPlay_c(title, settings, configuration);
    }
    // Any other platform uses the older settings type. The cast assigns only its
    // SigGenSettingsRecord part from the settings, so any further members keep their
    // default-constructed values.
    instrument::KestrelPlaySettings earlier;
    static_cast<common::SigGenSettingsRecord&>(earlier) = settings;
    return instrument::KestrelPlay(title, earlier, configuration);
}

// A network instrument that cannot be reached fails here once, within the
// check's own time-out, instead of once for every command of the sequence
// (each of which would wait for it again: a minute for an absent VXI-11
// host). Serial and GPIB connections fail fast and are not asked twice.
std::optional<instrument::Result> unreachable(const host::Value& configuration) {
    // Only LAN and TCPIP connections are checked. Every other connection type gets no result here
    // and goes straight to the sequence.
    if (!canStopMidTransfer(configuration)) {
        return std::nullopt;
    }
    instrument::Result checked = instrument::VerifyComm(configuration);
    // A passing check returns empty so the caller goes on. A failing check becomes the job's
    // result.
    if (checked.ok()) {
        return std::nullopt;
    }
    return checked;
}

const char* const kPlayStage = "Setting up the instrument and starting playback";

}  // namespace

bool canStopMidTransfer(const host::Value& configuration) {
    // A configuration that is not a struct with a character "type" field counts as not
    // cancellable.
    if (!configuration.isStruct() || !configuration.hasField("type") ||
        !configuration.field("type").isChar()) {
        return false;
    }
    const std::string type = configuration.field("type").toText();
    // strcasecmp ignores case, so "lan" and "TcpIp" also count.
    return strcasecmp(type.c_str(), "LAN") == 0 || strcasecmp(type.c_str(), "TCPIP") == 0;
}

DownloadOutcome downloadAndPlay(const common::AppRecords& records, QWidget* parent) {
    // Copies: the worker never reads the records, which change on this thread.
    host::Value iq = instrument::iqRow(records.waveform);
    const host::Value markers = records.markers;
    const common::SigGenSettingsRecord settings = records.SigGenSettings;
    const host::Value configuration = records.configuration;
    const std::string platform = records.appInfo.Platform;
    // The download wrapper receives this service object so that it can show dialogs while running
    // on the worker.
    ui::UiThreadServices dialogs(host::ui());

    ui::TaskOptions options;
    options.title = "Download and Play";
    options.stages = {"Sending the waveform to the instrument", kPlayStage};
    // Stage 0, the sending stage, is the one that shows byte counts. Cancel is offered only when
    // the connection can stop between pieces.
    options.transferStage = 0;
    options.cancellable = canStopMidTransfer(configuration);
    DownloadOutcome outcome;
    ui::runInBackground(
        [&](ui::TaskProgress& progress) {
            // The listener lasts for the worker's run. Each report updates the byte count, and it
            // returns false once cancel is requested, asking the transfer to stop.
            const host::ScopedModuleProgress listen(
                [&progress](std::uint64_t done, std::uint64_t total) {
                    progress.setBytes(done, total);
                    return !progress.cancelRequested();
                });
            // When the check fails, play stays empty and instrumentErrors stays empty.
            if (auto failed = unreachable(configuration)) {
                outcome.download = std::move(*failed);
                return;
            }
            outcome.download = instrument::KestrelDownLoadWrapSecure(
                std::move(iq), markers, settings.Title, configuration, 1, dialogs);
            if (outcome.download.ok()) {
                // The dialog moves to the playback stage only after a successful download.
                progress.setStage(1);
                outcome.play = play(settings.Title, settings, configuration, platform);
                if (outcome.play->ok()) {
                    // The error queue is read only when both steps succeeded. After any failure
                    // the list stays empty.
                    outcome.instrumentErrors = instrument::readErrorQueue(configuration).entries;
                }
            }
        },
        options, parent);
    // The worker filled outcome through its reference capture; it is read only after
    // runInBackground has returned.
    return outcome;
}

instrument::Result playSettings(const common::AppRecords& records, QWidget* parent) {
    const common::SigGenSettingsRecord settings = records.SigGenSettings;
    const host::Value configuration = records.configuration;
    const std::string platform = records.appInfo.Platform;
    ui::TaskOptions options;
    options.title = "Play";
    options.stages = {kPlayStage};
    instrument::Result result;
    ui::runInBackground(
        [&](ui::TaskProgress&) {
            // Playback runs only when the reachability check passes; otherwise the check's failure
            // is the result.
            auto failed = unreachable(configuration);
            result = failed ? std::move(*failed)
                            : play(settings.Title, settings, configuration, platform);
        },
        options, parent);
    return result;
}

instrument::Result stopInstrument(const common::AppRecords& records, QWidget* parent) {
    const host::Value configuration = records.configuration;
    ui::TaskOptions options;
    options.title = "Stop";
    options.stages = {"Switching the RF output, the modulation and the ARB off"};
    instrument::Result result;
    ui::runInBackground(
        [&](ui::TaskProgress&) {
            auto failed = unreachable(configuration);
            // The stop sequence likewise runs only on a reachable connection.
            result = failed ? std::move(*failed) : instrument::KestrelStop_c(configuration);
        },
        options, parent);
    return result;
}

}  // namespace app
