#pragma once
// A stored synth record (a setting, a preset, a performance's part) whose value has the wrong JSON kind: its readers
// change nothing and throw this, and a caller that keeps its defaults for such a record catches it by name.

#include "app/shell/user_error.h"

namespace brovane::synth_engine {

class StoredRecordError : public shell::UserError {
  public:
    using shell::UserError::UserError;
};

} // namespace brovane::synth_engine
