// Windows: the latency timer of an FTDI adapter is a setting of its driver, which the user sets
// in Device Manager (the program cannot without administrator rights).
#include "platform/serial_latency.h"

std::string SerialLatencyAdvice(const std::string& device) {
    return "Set the adapter's latency timer to 1 ms: in Device Manager open " + device +
           "'s Properties, then Port Settings, Advanced, and set Latency Timer (msec) to 1.";
}
