#include "diagnostics/diagnostic_event.h"

// Reading and writing are built with the journal; the rings are here from the start.

namespace scorvel::diagnostics {

namespace {
std::deque<DiagnosticEvent>& ring_for(DiagnosticBuffers& buffers, std::string_view category,
                                      std::size_t& capacity) {
  if (category == "pointer") {
    capacity = DiagnosticBuffers::kPointerCapacity;
    return buffers.pointer_events;
  }
  if (category == "console" || category == "runtime") {
    capacity = DiagnosticBuffers::kConsoleCapacity;
    return buffers.console_events;
  }
  capacity = DiagnosticBuffers::kGeneralCapacity;
  return buffers.general_events;
}
}  // namespace

void push_diagnostic_event(DiagnosticBuffers& buffers, DiagnosticEvent event) {
  std::size_t capacity = 0;
  auto& ring = ring_for(buffers, event.category, capacity);
  ring.push_back(std::move(event));
  while (ring.size() > capacity) ring.pop_front();
}

void clear_diagnostic_buffer(std::deque<DiagnosticEvent>& ring) { ring.clear(); }

}  // namespace scorvel::diagnostics
