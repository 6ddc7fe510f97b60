#pragma once
// Helpers shared by the hit-event sources; not part of the module's interface.

#include <string>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva {

// The value as text the way a label or an id typed into a manifest reads: text as is, numbers in
// their shortest decimal form, null as empty text.
std::string value_text(const Json& value);

// One-line JSON with "," and ":" separators.
foundation::json_text::WriteOptions compact_json_options();

// Truth of a JSON value: null, false, 0, empty text, empty list and empty object are false; a
// missing key (null pointer) too.
bool is_truthy(const Json* value);

// evidence_near without the copy; the pointer refers into result.
const Json* find_evidence_near(const Json& result, double time, double tolerance);

}  // namespace reradade_rador_uva
