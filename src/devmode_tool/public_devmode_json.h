// The public device mode (DEVMODEW) as JSON, by its field names, for the qvdevmode tool.
#pragma once

#include <nlohmann/json.hpp>

#include <span>

#include "devmode_tool/devmode_fields.h"
#include "platform/ddk/devmode.h"

namespace qv::devmode {

std::span<const FieldInfo> PublicDevModeFields();

// The public device mode the tool assumes when none is given: portrait A4 (2100 x 2970 tenths
// of a millimetre), colour, simplex, automatic paper source, plain paper, one copy.
DEVMODEW DefaultPublicDevMode();

// DefaultPublicDevMode with the members of a JSON object applied; throws FieldError.
DEVMODEW PublicDevModeFromJson(const nlohmann::json& object);

}  // namespace qv::devmode
