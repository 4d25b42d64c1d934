// Reads any bytes as a server's answer to a net stream: the first line as the status line, the
// lines after it as header fields, each line as a chunk head, and the whole as an in-band
// metadata block. A failure must be a result code: never a crash, a hang or a leak.
#include "sound/zavi_file_net.h"
#include "sound/zavi_metadata.h"
#include "sound/zavi_net.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ZAVI;
    const std::string answer(reinterpret_cast<const char *>(data), size);
    Metadata tags;
    HttpBody body;
    size_t start = 0;
    bool first = true;
    while (start <= answer.size())
    {
        size_t end = answer.find('\n', start);
        if (end == std::string::npos)
        {
            end = answer.size();
        }
        // As the line reader hands them over: without carriage returns, cut at a zero byte.
        std::string line = answer.substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        line.resize(std::strlen(line.c_str()));
        if (first)
        {
            int32_t version = 0;
            int32_t code = 0;
            ZAVI_Net_ParseHTTPStatus(line.c_str(), int32_t(line.size()), &version, &code);
            const char *text = nullptr;
            httpStatusResult(code, &text);
            first = false;
        }
        else
        {
            applyHttpHeader(line.c_str(), &body, &tags);
        }
        parseChunkSize(line.c_str());
        NetUrl url;
        char credentials[kNetCredentialBytes];
        parseNetUrl(line.c_str(), &url, credentials, sizeof(credentials));
        start = end + 1;
    }
    applyIcyMetadata(answer.data(), uint32_t(std::min<size_t>(answer.size(), 4080)), &tags);
    return 0;
}
