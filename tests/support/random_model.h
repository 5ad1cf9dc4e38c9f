// Random but well-formed signature models: every table filled, names of any
// length that a source can carry, references that resolve. Deterministic for
// a seed.
#pragma once

#include <cstdint>

#include "produce/signature_model.h"

namespace zurin::test {

produce::SignatureModel random_model(uint32_t seed, uint32_t rows_per_table);

}  // namespace zurin::test
