// The byte strings of common/bytes.h, under the producer's namespace too.
#pragma once

#include "common/bytes.h"

namespace zurin::produce {

using zurin::append_bytes;
using zurin::append_u16;
using zurin::append_u32;
using zurin::Bytes;
using zurin::Digest;

}  // namespace zurin::produce
