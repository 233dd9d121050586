// A 50 MB video through the upload pipeline (QVPUploadOperation on an operation queue
// of width one, replies on the main run loop) to the fixture server on loopback,
// against the same 500 chunks (same fields, digests and common headers) posted by
// plain libcurl with one reused easy handle. Both sides read each chunk from the file
// and digest it. Prints the ratio of the medians, the pipeline's time in the chunk
// step alone, and the worker thread's CPU time: over the whole task, and over a task
// whose every chunk reply the server holds back for 50 ms (time the worker only waits).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "bench/common/PlainCurl.h"
#include "bench/common/RunReporter.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

namespace {

using kit::test::CannedReply;
using kit::test::RecordedRequest;

// Main starts a local fixture server, points the client's server roles at it, writes the test
// videos and then runs the benchmarks, which reach all this through the globals below. The
// pipeline benchmarks hand one task at a time to an operation queue and turn the main run loop
// until the operation has finished, since the replies are delivered there. The libcurl benchmark
// sends the same chunks from a plain loop. All of them report manual times, so preparing and
// cleaning up a task is not counted, and main compares the results at the end.
constexpr uint64_t kVideoBytes = 50'000'000;
constexpr uint64_t kSlowVideoBytes = 2'000'000;  // 20 chunks
constexpr double kSlowReply = 0.05;

// Points to the server that lives on main's stack; it is valid only while main runs the
// benchmarks.
kit::test::FixtureServer* g_server = nullptr;
std::string g_video;      // 50 MB
std::string g_slowVideo;  // 2 MB
std::string g_cover;
// Seconds the chunk handler waits before it replies. Atomic because the benchmark sets it while
// the server's handler reads it.
std::atomic<double> g_slowDelay{0};
// Numbers the tasks across all benchmarks and repetitions, so no two share a UUID, a file name or
// a stored row.
int g_serial = 0;

// This clock advances only while the calling thread is running, so time spent blocked on a reply
// adds nothing. Two readings can be compared only if they come from the same thread.
double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The pipeline's operation, timing the CPU of the worker thread that runs it.
class TimedUploadOperation : public QVPUploadOperation {
public:
    // Both readings are taken inside main because that is the code the worker thread executes;
    // reading the clock from the benchmark's thread would measure the wrong one.
    void main() override {
        double start = threadCpu();
        QVPUploadOperation::main();
        workerCpu = threadCpu() - start;
    }
    double workerCpu = 0;
};

// The defaults describe a failed run: ok stays false when the task could not be set up, and
// chunkSeconds stays 0 when the chunk step was not observed.
struct TaskRun {
    double seconds = 0;       // queued to finished
    double workerCpu = 0;
    double chunkSeconds = 0;  // first chunk sent to the last confirmed
    bool ok = false;
};

// One task from the permission check to the final check. The final check deletes the
// video, so each task uploads a hard link to the one file.
TaskRun runTask(kit::OperationQueue& queue, const std::string& video, uint64_t size) {
    auto task = std::make_shared<QVPUploadTask>();
    task->videoUUID = "bench-" + std::to_string(++g_serial);
    task->userId = "bench-user";
    task->videoPath = QvUtil::imageFolderPath() + "/" + *task->videoUUID + ".mov";
    ::unlink(task->videoPath->c_str());
    // A hard link avoids copying 50 MB per task, and deleting it leaves the original's data in
    // place. link fails if the name exists, hence the unlink before it. A failure here returns a
    // run that is not ok.
    if (::link(video.c_str(), task->videoPath->c_str()) != 0) return {};
    task->videoSize = size;
    task->shareCoverPath = QvUtil::imageFolderPath() + "/" + *task->videoUUID + ".jpg";
    kit::files::writeFileAtomic(*task->shareCoverPath, g_cover);
    task->shareContent = "bench";
    task->publishStep = QVPUploadStepPreCheckUpload;
    task->publishState = QVPPublishStateIdle;
    // The task is stored before the operation starts and its row is deleted again after the run,
    // so the repetitions do not pile up in the database.
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);

    // Chunk-step timing: from the permission reply (the step becomes 2003) to finish YES.
    auto startChunks = std::chrono::steady_clock::time_point{};
    auto endChunks = std::chrono::steady_clock::time_point{};
    auto watch = kit::NotificationCenter::defaultCenter().addObserverForName(
        kNotifiUploadChangeStatus, nullptr, [&](const kit::Notification& n) {
            // The value defaults to false when the key is absent. If finish is reported more than
            // once, the last report counts.
            if (n.userInfo().value(kKeyUploadFinish, false)) endChunks = std::chrono::steady_clock::now();
        });

    auto op = std::make_shared<TimedUploadOperation>();
    op->initWithUploadTask(task);
    // The clock starts after the link, the cover and the database row are in place, so only the
    // queue and the operation are timed.
    auto queued = std::chrono::steady_clock::now();
    queue.addOperation(op);
    bool sawChunkStep = false;
    kit::RunLoop::main().runUntil(
        [&] {
            // The step is polled as the run loop turns, so the start of the chunk step is caught
            // at the first check after the change and not at the exact moment.
            if (!sawChunkStep && task->publishStep == QVPUploadStepPostVideo) {
                sawChunkStep = true;
                startChunks = std::chrono::steady_clock::now();
            }
            return op->isFinished();
        },
        300.0);
    auto finished = std::chrono::steady_clock::now();
    watch.reset();
    // The server keeps a record of the requests it gets; dropping it after each task stops 500
    // chunk posts per run from adding up.
    g_server->clearRequests();
    ::unlink(task->videoPath->c_str());
    QVDBUploadService::sharedInstance()->deleteTask(*task->videoUUID);

    TaskRun run;
    // An operation can finish without having succeeded, so the task must also have reached its
    // last step.
    run.ok = op->isFinished() && task->publishStep == QVPUploadStepDone;
    run.workerCpu = op->workerCpu;
    run.seconds = std::chrono::duration<double>(finished - queued).count();
    // Without a finish notification endChunks is still the clock's zero point, and the comparison
    // keeps a meaningless negative time out.
    if (sawChunkStep && endChunks > startChunks) {
        run.chunkSeconds = std::chrono::duration<double>(endChunks - startChunks).count();
    }
    return run;
}

void BM_Pipeline(benchmark::State& state) {
    kit::OperationQueue queue("uploadQueue", 1);
    double cpu = 0, chunks = 0;
    for (auto _ : state) {
        auto run = runTask(queue, g_video, kVideoBytes);
        if (!run.ok) state.SkipWithError("the task did not finish");
        // The time from queueing to finish replaces the library's own measurement, which would
        // include linking the video and writing the cover.
        state.SetIterationTime(run.seconds);
        cpu += run.workerCpu;
        chunks += run.chunkSeconds;
    }
    // Averages over the iterations of one repetition; with the single iteration registered below,
    // the sum is already the value.
    state.counters["worker_cpu_s"] = cpu / double(state.iterations());
    state.counters["chunk_step_s"] = chunks / double(state.iterations());
}

// The same chunks as the pipeline's chunk step, one easy handle, sequential.
void BM_CurlChunks(benchmark::State& state) {
    kit::HttpFields common;
    RequestService::instance().initHeader(common);
    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary string may go at the end of the
    // statement.
    for (auto& [name, value] : common) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip, as the client does
    auto curl = std::make_unique<bench::PlainCurl>(g_server->url("/video_post"), headers);
    CURL* easy = curl->handle();
    const std::string uuid = "curl";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Offsets run 0, 100000, 200000 and so on up to 49900000, which makes 500 chunks; the one
        // at 200000 is sent with seq 2.
        for (uint64_t offset = 0; offset < kVideoBytes; offset += QVPUploadOperation::kChunkSize) {
            // The read and the digest below stay inside the timed part, because the pipeline's
            // worker does both as well.
            auto bytes = kit::files::readRange(g_video, offset, QVPUploadOperation::kChunkSize);
            if (!bytes) {
                state.SkipWithError("read failed");
                break;
            }
            curl_mime* mime = curl_mime_init(easy);
            auto text = [&](const char* name, const std::string& value) {
                curl_mimepart* part = curl_mime_addpart(mime);
                curl_mime_name(part, name);
                // curl_mime_data copies the bytes, so the value need not outlive this call.
                curl_mime_data(part, value.data(), value.size());
            };
            text("file_uuid", uuid);
            text("seq", std::to_string(offset / QVPUploadOperation::kChunkSize));
            text("offset", std::to_string(offset));
            text("size", std::to_string(bytes->size()));
            text("md5", QvUtil::md5(*bytes));
            curl_mimepart* file = curl_mime_addpart(mime);
            curl_mime_name(file, "content");
            curl_mime_filename(file, "zaradorurud");
            curl_mime_type(file, "application/octet-stream");
            curl_mime_data(file, bytes->data(), bytes->size());
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
            long status = curl->perform();
            // The form may be freed only after the transfer is over, as the handle refers to it
            // until then. The handle itself is kept, so the next chunk can use the same
            // connection.
            curl_mime_free(mime);
            // With exceptions turned off a malformed body gives a discarded value, which is not an
            // object. The is_object test has to come before value(), which throws on anything
            // else.
            auto reply = nlohmann::json::parse(curl->body(), nullptr, false);
            if (status != 200 || !reply.is_object() || reply.value("state", 0) != 1) {
                state.SkipWithError("chunk refused");
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        g_server->clearRequests();
    }
    // libcurl does not copy the header list, so the handle must be gone before the list is freed.
    curl.reset();
    curl_slist_free_all(headers);
}

// A task whose every chunk reply comes 50 ms late: the worker only waits meanwhile.
void BM_PipelineWaiting(benchmark::State& state) {
    kit::OperationQueue queue("uploadQueue", 1);
    double cpu = 0;
    g_slowDelay = kSlowReply;
    for (auto _ : state) {
        auto run = runTask(queue, g_slowVideo, kSlowVideoBytes);
        if (!run.ok) state.SkipWithError("the task did not finish");
        state.SetIterationTime(run.seconds);
        cpu += run.workerCpu;
    }
    // The delay is shared with the other benchmarks through the chunk handler, so it has to return
    // to 0 before any of them runs again.
    g_slowDelay = 0;
    state.counters["worker_cpu_s"] = cpu / double(state.iterations());
    // Computed and not measured: 2,000,000 / 100,000 = 20 chunks at 0.05 s each give 1 s of
    // waiting.
    state.counters["waited_s"] = double(kSlowVideoBytes / QVPUploadOperation::kChunkSize) * kSlowReply;
}

// One iteration is one whole upload, and the repetitions supply the samples for the median.
// Without UseManualTime the values passed to SetIterationTime would be ignored.
BENCHMARK(BM_CurlChunks)->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Pipeline)->Iterations(1)->Repetitions(9)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PipelineWaiting)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();


}  // namespace

int main(int argc, char** argv) {
    // Declared first so that it is destroyed last, after the server. The environment variable is
    // set right after it, before any folder path or store is asked for.
    kit::test::TempDir root;
    ::setenv("QUVELA_HOME", root.path().c_str(), 1);
    // runTask turns the main run loop from the thread that runs the benchmarks, so the loop is
    // bound to this one.
    kit::RunLoop::main().bindToCurrentThread();

    kit::test::FixtureServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "fixture server did not start\n");
        return 1;
    }
    auto ok = CannedReply::json({{"state", 1}});
    server.reply("GET", "/get_userAuthorityState", CannedReply::json({{"state", 1}, {"authorityState", "1"}}));
    // The canned reply is captured by value. The delay is read anew for each request, so a change
    // takes effect from the next chunk.
    server.handle("POST", "/video_post", [ok](const RecordedRequest&) {
        double delay = g_slowDelay;
        if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        return ok;
    });
    for (const char* path : {"/video_complete", "/video_cover_post", "/video_publish"}) server.reply("POST", path, ok);
    g_server = &server;

    // All three roles lead to the local server, so no request of the pipeline leaves the machine.
    ServerRoles::update([&](ServerRoles& r) { r.httpServer = r.httpUploadServer = r.shareServer = server.baseUrl(); });
    QvCurrentUserInfo::sharedInstance().quvelaUserId = "bench-user";

    std::string bytes(kVideoBytes, '\0');
    uint32_t x = 1;
    for (auto& c : bytes) {
        // A linear congruential generator that wraps modulo 2^32 and gives the same file on every
        // run. Bits 16 to 23 are used because the lowest bits of such a generator repeat after a
        // short period. The first step gives x = 1103527590, and x >> 16 = 16838 is cut to the
        // byte 0xc6.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    g_video = QvUtil::videoFolderPath() + "/bench-50mb.mov";
    g_slowVideo = QvUtil::videoFolderPath() + "/bench-2mb.mov";
    kit::files::writeFileAtomic(g_video, bytes);
    // The small video is the first 2,000,000 bytes of the large one; the view spares a copy.
    kit::files::writeFileAtomic(g_slowVideo, std::string_view(bytes).substr(0, kSlowVideoBytes));
    g_cover = std::string(60'000, 'c');

    bench::RunReporter reporter;
    bench::runInterleaved(argc, argv, reporter);

    double pipeline = reporter.seconds("BM_Pipeline"), curl = reporter.seconds("BM_CurlChunks");
    double chunkStep = reporter.counter("BM_Pipeline", "chunk_step_s");
    // Needs both results, since the curl time is the divisor; a run that leaves one of them out
    // prints no comparison. A ratio above 1 means that the pipeline took longer.
    if (pipeline > 0 && curl > 0) {
        std::printf("\n50 MB in 500 chunks, medians: whole task through the pipeline %.0f ms "
                    "(its chunk step %.0f ms), plain libcurl chunks %.0f ms; "
                    "ratio whole task %.2f, chunk step %.2f\n",
                    pipeline * 1e3, chunkStep * 1e3, curl * 1e3, pipeline / curl, chunkStep / curl);
        // The fastest repetition is the one least disturbed by other load, so it is a check on the
        // medians above.
        std::printf("best of the repetitions: pipeline %.0f ms, libcurl %.0f ms, ratio %.2f\n",
                    reporter.best("BM_Pipeline") * 1e3, reporter.best("BM_CurlChunks") * 1e3,
                    reporter.best("BM_Pipeline") / reporter.best("BM_CurlChunks"));
        std::printf("worker CPU over the whole 50 MB task: %.0f ms (chunk reads and digests, the whole-file "
                    "digest)\n",
                    reporter.counter("BM_Pipeline", "worker_cpu_s") * 1e3);
    }
    double waiting = reporter.seconds("BM_PipelineWaiting");
    if (waiting > 0) {
        std::printf("2 MB with every chunk reply 50 ms late: task %.0f ms, of which %.0f ms waiting; "
                    "worker CPU %.1f ms\n",
                    waiting * 1e3, reporter.counter("BM_PipelineWaiting", "waited_s") * 1e3,
                    reporter.counter("BM_PipelineWaiting", "worker_cpu_s") * 1e3);
    }
    // The server is destroyed when main returns, so the global must not keep pointing at it.
    g_server = nullptr;
    return 0;
}
