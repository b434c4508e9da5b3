#include <cstdio>

#include "ipc/record_readers.h"
#include "ipc/records.h"

namespace quorin::ipc {

const char* endReasonName(uint32_t reason) {
    switch (reason) {
    case kEndMaxSamples: return "Max samples";
    case kEndNoiseThreshold: return "noise threshold";
    case kEndTimeLimit: return "time limit";
    case kEndStopped: return "stopped";
    default: return "none";
    }
}

void setSectionName(char (&field)[kSectionNameBytes], const std::string& name) {
    std::memset(field, 0, sizeof field);
    std::snprintf(field, sizeof field, "%s", name.c_str());
}

std::string sectionNameOf(const char (&field)[kSectionNameBytes]) {
    return std::string(field, strnlen(field, kSectionNameBytes - 1));
}

namespace {

// The last `bytes` of the payload, or an empty span when they do not fit after `recordBytes`.
std::span<const uint8_t> payloadTail(const Message& message, size_t recordBytes, uint64_t bytes, bool& fits) {
    const size_t size = message.payload.size();
    fits = size >= recordBytes && size - recordBytes >= bytes;
    if (!fits) return {};
    return std::span<const uint8_t>(message.payload).subspan(size - static_cast<size_t>(bytes));
}

template <class Record>
std::optional<Record> readAtLeast(const Message& message, size_t minBytes) {
    if (message.payload.size() < minBytes) return std::nullopt;
    return readRecord<Record>(message);
}

// RNDR and UPDT: a whole record, then the job stream at the end of the payload.
template <class JobMessage>
JobMessage readJobRequest(const Message& message) {
    using Request = decltype(JobMessage::request);
    JobMessage job;
    job.request = readRecord<Request>(message);
    job.jobStream = payloadTail(message, sizeof(Request), job.request.jobStreamBytes, job.sizesValid);
    job.sectionName = sectionNameOf(job.request.sectionName);
    return job;
}

}  // namespace

HelloRequest readHelloRequest(const Message& message) {
    // Without both version numbers a HELO names no version at all.
    if (message.payload.size() < offsetof(HelloRequest, sceneFormatMajor)) return HelloRequest{};
    return readRecord<HelloRequest>(message);
}

std::optional<HelloReply> readHelloReply(const Message& message) {
    auto reply = readAtLeast<HelloReply>(message, kHelloReplyMinBytes);
    if (reply) reply->gpuName[sizeof reply->gpuName - 1] = '\0';
    return reply;
}

LoadMessage readLoadRequest(const Message& message) {
    LoadMessage load;
    load.request = readRecord<LoadRequest>(message);
    LoadRequest& request = load.request;
    bool tailFits = false;
    const std::span<const uint8_t> tail = payloadTail(message, kLoadRequestMinBytes, request.tailBytes, tailFits);
    if (!tailFits || message.payload.size() - request.tailBytes < sizeof(LoadRequest)) request.baseSceneId = 0;
    load.sizesValid = tailFits && request.streamBytes >= kMinStreamBytes && request.streamBytes <= request.sectionBytes;
    load.sectionName = sectionNameOf(request.sectionName);
    if (load.sizesValid) load.baseFolder.assign(tail.begin(), tail.end());
    return load;
}

RenderMessage readRenderRequest(const Message& message) { return readJobRequest<RenderMessage>(message); }

UpdateMessage readUpdateRequest(const Message& message) { return readJobRequest<UpdateMessage>(message); }

std::optional<uint64_t> readStopRequest(const Message& message) {
    const auto stop = readAtLeast<StopRequest>(message, sizeof(StopRequest));
    if (!stop) return std::nullopt;
    return stop->requestId;
}

std::optional<LoadStats> readLoadStats(const Message& message) {
    return readAtLeast<LoadStats>(message, sizeof(uint64_t));
}

std::optional<FrameNotice> readFrameNotice(const Message& message) {
    return readAtLeast<FrameNotice>(message, kFrameNoticeMinBytes);
}

std::optional<DoneReport> readDoneReport(const Message& message) {
    return readAtLeast<DoneReport>(message, kDoneReportMinBytes);
}

ErrorMessage readErrorReply(const Message& message) {
    ErrorMessage error;
    error.code = readRecord<ErrorReply>(message).code;
    error.fatal = (message.header.flags & kFlagFatal) != 0;
    if (message.payload.size() < sizeof(ErrorReply)) error.text = "(no message)";
    else error.text.assign(message.payload.begin() + sizeof(ErrorReply), message.payload.end());
    return error;
}

std::optional<Heartbeat> readHeartbeat(const Message& message) {
    return readAtLeast<Heartbeat>(message, sizeof(Heartbeat));
}

LogLine readLogLine(const Message& message) {
    return {std::string(message.payload.begin(), message.payload.end()), (message.header.flags & kFlagWarning) != 0};
}

}  // namespace quorin::ipc
