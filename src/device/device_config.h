// Values of this build that identify the maker: its private-enterprise number inside the
// device's object identifiers, and the two fixed texts around a model name when it is hashed
// (model lists in the XML configuration are made with the same two texts).
#pragma once

namespace qv::device {

inline constexpr unsigned char kEnterpriseNumber = 253;
inline constexpr char kModelHashPrefix[] = "QVK";
inline constexpr char kModelHashSuffix[] = "RM5";
static_assert(sizeof kModelHashPrefix == 4 && sizeof kModelHashSuffix == 4, "three letters each");

}  // namespace qv::device
