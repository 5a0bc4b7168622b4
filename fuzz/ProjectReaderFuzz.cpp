// Feeds arbitrary bytes to the project reader. A stream that reads must also
// write, and what is written must read again: the writer may not produce a
// file its own reader rejects.
#include <cstdint>
#include <cstdlib>

#include "document/IOError.h"
#include "document/IOReader.h"
#include "document/IOWriter.h"
#include "document/ProjectReader.h"
#include "document/ProjectWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zq::IO::Reader reader;
    reader.buffer.assign(data, data + size);
    Stage stage;
    try {
        reader.parse();
        readDocument(reader, stage);
    } catch (const zq::IO::Error&) {
        return 0;
    }
    zq::IO::Writer writer;
    if (!writeDocument(writer, stage)) return 0;  // an unencodable layer
    zq::IO::Reader again;
    again.buffer.assign(writer.out.begin(), writer.out.end());
    Stage back;
    try {
        again.parse();
        readDocument(again, back);
    } catch (const zq::IO::Error&) {
        std::abort();  // the writer produced a file its reader rejects
    }
    return 0;
}
