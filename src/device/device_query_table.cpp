#include "device/device_query_table.h"

#include "device/device_config.h"

namespace qv::device {

namespace {
constexpr BYTE E = kEnterpriseNumber;
}  // namespace

const std::array<DeviceQueryEntry, 6> kDeviceQueryTable = {{
    {{1, 3, 6, 1, 4, 1, E, 2, 3, 9, 4, 2, 1, 1, 3, 3, 0}, "SERIAL_NUMBER", 17},
    {{1, 3, 6, 1, 4, 1, E, 2, 3, 9, 1, 1, 7, 0}, "DEVICE_ID", 14},
    // Printer MIB (RFC 1759).
    {{1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 10, 1}, "prtConsoleLocalization", 12},
    {{1, 4, 1, 2, 40}, "BrambleDVC", 5},
    {{1, 1, 2, 109}, "CLCLinTableVersion", 4},
    {{1, 3, 3, 1, 33}, "SPECIALITY_TRAY", 5},
}};

}  // namespace qv::device
