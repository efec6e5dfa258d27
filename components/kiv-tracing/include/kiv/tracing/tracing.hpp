#pragma once
// Everything a recording caller needs.

#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/event.hpp"
#include "kiv/tracing/file_store.hpp"
#include "kiv/tracing/json_form.hpp"
#include "kiv/tracing/record.hpp"
#include "kiv/tracing/store.hpp"
#include "kiv/tracing/value.hpp"
