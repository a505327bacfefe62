#pragma once

#include <cstdint>

namespace quorelly::jet_filter {

// The Access helper's system-call filter is built with libseccomp when the
// helper is built (jet_filter_build.cpp), not each time it runs, where
// building it took longer than reading a small menu. Two values are known
// only to the running helper: its output descriptor and its process id. The
// filter is built with these stand-ins in their place, above every
// descriptor and process id Linux hands out, and the helper writes its own
// values over them at the places the build lists.
constexpr uint32_t kOutputStandIn = 0x7e5ec001;
constexpr uint32_t kProcessStandIn = 0x7e5ec002;

} // namespace quorelly::jet_filter
