// The server's memory given back to the system: a document's when it closes, and the large
// blocks of an analysis as soon as they are freed, so that the server holds about what its open
// documents need rather than the most it ever needed.
#pragma once

namespace zuv::ls {

// At start: large freed blocks go back at once.
void KeepMemoryLow();
// After a document closed or was opened again: what the allocator holds free goes back.
void GiveBackMemory();

}  // namespace zuv::ls
