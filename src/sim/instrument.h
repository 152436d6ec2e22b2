// The simulated vector signal generator: its settings, waveform memory, error
// queue and the SCPI commands that act on them. Front ends feed it through
// sessions (session.h); it knows nothing of transports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/error_queue.h"
#include "sim/profile.h"
#include "sim/scpi_parser.h"
#include "sim/waveform_codec.h"

namespace sim {

// Settings that a waveform header keeps and restores when the waveform is selected.
struct ArbHeader {
    double sampleClockHz = 100e6;
    std::string clockReference = "INT";             // INT or EXT
    std::optional<double> basebandFilterHz = 40e6;  // empty: THRough
    double scalingPercent = 70;
    std::array<std::string, 4> markerPolarity = {"POS", "POS", "POS", "POS"};
    bool rfBlanking = false;
};

struct ArbSettings : ArbHeader {
    bool on = false;
    std::string waveform;                          // "ARBI:NAME", "WFM1:NAME", "SEQ:NAME" or empty
    std::optional<double> reconstructionFilterHz;  // older generation; empty: THRough
};

struct Settings {
    double frequencyHz = 1e9;
    double levelDbm = -135;
    bool rfOutput = false;
    bool modulation = true;
    bool alc = true;
    bool iqAttenuationAuto = true;
    double iqAttenuationDb = 0;
    ArbSettings arb;
};

struct StoredFile {
    std::string data;
    bool unprotected = false;  // written through the unprotected memory command
    std::optional<ArbHeader> header;
};

// A file name as the instrument sees it: memory directory and name, both in
// upper case (the file system ignores case).
struct FileRef {
    std::string dir;   // "ARBI", "ARBQ", "WFM1", "MKR1", "SEQ"
    std::string name;  // without the directory
    std::string full() const { return dir + ":" + name; }
};

struct MemoryPool {
    std::string name;
    std::size_t capacity = 0;
    std::size_t used = 0;
};

// One executed program message unit.
struct Call {
    std::string header;  // absolute, without leading ':' and trailing '?'
    bool query = false;
    // The unit's parameters; a command that stores a block takes its bytes.
    std::vector<Parameter>* parameters = nullptr;
    std::vector<int> suffixes;
    bool outputPending = false;  // the session holds unread replies (for *STB?)
    std::optional<std::string> response;
};

class Instrument {
  public:
    explicit Instrument(Profile profile);

    const Profile& profile() const { return profile_; }
    void setFirmware(std::string revision);

    // Runs one unit: `header` is absolute without leading ':' and without '?'.
    // Errors go to the error queue; a query that succeeds sets the response.
    // A command that stores a block parameter as a file takes its bytes.
    std::optional<std::string> execute(std::string_view header, bool query,
                                       std::vector<Parameter>& parameters,
                                       bool outputPending = false);

    ErrorQueue& errors() { return errors_; }
    const ErrorQueue& errors() const { return errors_; }

    // IEEE 488.2 status byte (the stb:: bits of error_queue.h).
    std::uint8_t statusByte(bool outputPending) const;

    // Largest block a session needs to take in: one memory's capacity.
    std::size_t maxBlockBytes() const { return profile_.memoryBytes; }

    const Settings& settings() const { return settings_; }
    const std::map<std::string, StoredFile>& files() const { return files_; }
    const StoredFile* file(std::string_view fullName) const;
    std::vector<MemoryPool> pools() const;

    // Waveform names ("ARBI:X" for the older generation, "WFM1:X" for the
    // current one) with their samples decoded.
    std::vector<std::pair<std::string, DecodedWaveform>> waveforms() const;
    // The waveform stored under a data file's full name, decoded with its
    // companion file; nothing for any other name.
    std::optional<DecodedWaveform> decodedWaveform(const std::string& name) const;

    // Whole state as one line of JSON; at most maxSamples samples of each
    // waveform (all when empty).
    std::string statusJson(std::optional<std::size_t> maxSamples = std::nullopt) const;

    bool remote() const { return remote_; }
    void setRemote(bool remote) { remote_ = remote; }

    // Counts every change of state, so watchers know when to look again.
    std::uint64_t changeCount() const { return changes_; }

    // Receives one line per executed unit and per error when set.
    void setLogger(std::function<void(std::string_view)> logger) { logger_ = std::move(logger); }
    void log(std::string_view line) const;

    void pushError(ScpiError code, std::string_view detail = {});

  private:
    using Handler = void (Instrument::*)(Call&);
    enum class Availability { Any, Heron, Nightjar, Unprotected };
    struct Command;
    static const std::vector<Command>& commandTable();
    bool available(Availability a) const;

    // Parameter helpers: each reports its own error and returns empty on failure.
    bool expectParameters(Call& call, std::size_t min, std::size_t max);
    std::optional<double> number(Call& call, std::size_t index, std::string_view unit, double lo,
                                 double hi);
    std::optional<bool> boolean(Call& call, std::size_t index);
    std::optional<std::size_t> choice(Call& call, std::size_t index,
                                      std::initializer_list<std::string_view> words);
    std::optional<std::string> string(Call& call, std::size_t index);
    std::optional<FileRef> fileName(Call& call, std::size_t index);
    std::optional<FileRef> parseFileRef(std::string_view text);
    template <typename Query, typename Set>
    void setOrQuery(Call& call, Query query, Set set);
    void boolSetting(Call& call, bool& field);

    std::string poolOf(std::string_view dir) const;
    bool dirWritable(std::string_view dir) const;
    std::vector<std::string> filesInUse() const;
    bool storeFile(const FileRef& ref, std::string data, bool unprotected);
    void applyHeader(const ArbHeader& header);
    void touch() { ++changes_; }

    // Commands.
    void idn(Call&);
    void reset(Call&);
    void clearStatus(Call&);
    void opc(Call&);
    void wai(Call&);
    void esr(Call&);
    void ese(Call&);
    void sre(Call&);
    void stb(Call&);
    void tst(Call&);
    void systemError(Call&);
    void systemVersion(Call&);
    void frequency(Call&);
    void power(Call&);
    void outputState(Call&);
    void modulationState(Call&);
    void alcState(Call&);
    void arbState(Call&);
    void arbWaveform(Call&);
    void sampleClock(Call&);
    void clockReference(Call&);
    void rfBlanking(Call&);
    void markerPolarity(Call&);
    void markerPolarityN(Call&);
    void scaling(Call&);
    void basebandFilter(Call&);
    void iqAttenuationAuto(Call&);
    void iqAttenuation(Call&);
    void reconstructionFilter(Call&);
    void headerSave(Call&);
    void headerClear(Call&);
    void sequence(Call&);
    void catalog(Call&);
    void memoryData(Call&);
    void memoryDataUnprotected(Call&);
    void storeBlockFile(Call&, bool unprotected);
    void deleteFile(Call&);
    void simState(Call&);
    void simFirmware(Call&);

    Profile profile_;
    Settings settings_;
    std::map<std::string, StoredFile> files_;
    ErrorQueue errors_;
    std::uint8_t esr_ = 0;
    std::uint8_t ese_ = 0;
    std::uint8_t sre_ = 0;
    bool remote_ = false;
    std::uint64_t changes_ = 0;
    std::function<void(std::string_view)> logger_;
};

// Number text as the instrument replies it: the shortest form that reads back exactly.
std::string formatNumber(double value);

}  // namespace sim
