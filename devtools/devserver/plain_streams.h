// Plain TCP ends for benchmarks: a sink that receives and drops everything a
// connection sends, and a source that sends a fixed amount of bytes and
// closes. A plain tool (nc) measured against them meets the same receiving
// loop and the same sending calls as the client meets in an upload (command
// 40) or a flood of printed text (command 10).
#ifndef DEVTOOLS_DEVSERVER_PLAIN_STREAMS_H_
#define DEVTOOLS_DEVSERVER_PLAIN_STREAMS_H_

#include <stdint.h>

#include "devtools/devserver/server_protocol.h"

// Accepts connections on listener for ever, each on a thread of its own, and
// drops what they send until they close.
void serve_sink(server_listener* listener);

// Accepts connections on listener for ever, each on a thread of its own, and
// sends each mib mebibytes in the 64 KiB pieces the flood command uses,
// then closes.
void serve_source(server_listener* listener, uint32_t mib);

#endif  // DEVTOOLS_DEVSERVER_PLAIN_STREAMS_H_
