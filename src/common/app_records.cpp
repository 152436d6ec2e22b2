/*
 * Builds the start values of the application's records and ties the process-wide engine's baseband
 * option to the configuration record. appRecords creates the records on its first call and binds
 * the engine once. After that, every read of the option follows whatever BBGtype the record holds.
 */
#include "common/app_records.h"

namespace common {

SigGenSettingsRecord startSigGenSettings(double samplingRate) {
    SigGenSettingsRecord s;
    s.SamplingRate = samplingRate;
    return s;
}

host::Value startConfiguration() {
    using host::Value;
    Value gpib = Value::structure();
    gpib.setField("board", Value::scalar(0));
    gpib.setField("primary", Value::scalar(19));
    gpib.setField("secondary", Value::scalar(-1));
    Value rs232 = Value::structure();
    rs232.setField("port", Value::scalar(1));
    rs232.setField("baudrate", Value::scalar(9600));
    rs232.setField("handshake", Value::text("Xon/Xoff"));
    Value tcpip = Value::structure();
    tcpip.setField("address", Value::text("0.0.0.0"));
    tcpip.setField("board", Value::scalar(0));

    Value c = Value::structure();
    c.setField("type", Value::text("GPIB"));
    c.setField("GPIB", std::move(gpib));
    c.setField("RS232", std::move(rs232));
    c.setField("TCPIP", std::move(tcpip));
    c.setField("BBGtype", Value::text("001"));
    c.setField("LastParameterFilename", Value::text(""));
    return c;
}

AppRecords& appRecords() {
    static AppRecords records;
    // Until the records exist nothing can have changed their option from its
    // start value, which is the engine's own.
    static const bool bound = (bindBasebandOption(engine::jitterEngine(), records), true);
    (void)bound;
    return records;
}

void bindBasebandOption(engine::JitterEngine& engine, const AppRecords& records) {
    engine.setBasebandOptionSource([&records] {
        const host::Value& c = records.configuration;
        // Read at every call rather than copied, so a BBGtype changed later is what the engine
        // sees.
        return c.hasField("BBGtype") ? c.field("BBGtype").toText() : std::string();
    });
}

}  // namespace common
