#include "wallet/KeptPayments.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "UtilHelper/Other/Digests.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace {

using nlohmann::json;

// The serial queue of the application context on which the files are read and written.
struct KeptPaymentsQueue {
    std::shared_ptr<kit::dispatch::Queue> queue = kit::dispatch::serial("wallet.keptPayments");
};
kit::dispatch::Queue& keptQueue() { return *kit::AppContext::current().get<KeptPaymentsQueue>().queue; }

// Runs `work` on the queue; the main loop counts it as work under way until what it
// posts back is there.
void onQueue(const char* what, std::function<void()> work) {
    auto activity = kit::RunLoop::main().beginActivity(what);
    keptQueue().async([activity, work = std::move(work)]() mutable {
        work();
        activity.reset();  // after what it posted
    });
}

bool boundedText(const json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty() &&
           value.get_ref<const std::string&>().size() <= KeptPayments::kMaxTextBytes;
}

// One payment of a file, when every value is of its kind and within its bounds.
std::optional<KeptPayment> paymentOf(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const json* id = kit::member(entry, "id");
    const json* handedAt = kit::member(entry, "handedAt");
    const json* kind = kit::member(entry, "kind");
    const json* amount = kit::member(entry, "amount");
    const json* before = kit::member(entry, "before");
    if (!id || !boundedText(*id) || !handedAt || !handedAt->is_number() || !kind || !kind->is_string() ||
        !amount || !amount->is_number_integer() || !before || !before->is_array() ||
        before->size() > KeptPayments::kMaxBefore)
        return std::nullopt;
    KeptPayment p;
    p.id = id->get<std::string>();
    p.handedAt = handedAt->get<double>();
    p.kind = kind->get<std::string>();
    p.amount = amount->get<int64_t>();
    if ((p.kind != "coins" && p.kind != "vip") || p.amount <= 0 || !std::isfinite(p.handedAt)) return std::nullopt;
    for (const auto& credit : *before) {
        if (!boundedText(credit)) return std::nullopt;
        p.before.push_back(credit.get<std::string>());
    }
    if (const json* paidAt = kit::member(entry, "paidAt"); paidAt && !paidAt->is_null()) {
        if (!paidAt->is_number() || !std::isfinite(paidAt->get<double>())) return std::nullopt;
        p.paidAt = paidAt->get<double>();
    }
    if (const json* told = kit::member(entry, "processingTold"); told && !told->is_null()) {
        if (!told->is_boolean()) return std::nullopt;
        p.processingTold = told->get<bool>();
    }
    return p;
}

// The file as `payments` say: written whole, or removed when none is left.
void writeKept(const std::string& path, const std::string& account, const std::vector<KeptPayment>& payments) {
    if (payments.empty()) {
        if (kit::files::exists(path)) kit::files::removeFile(path);
        return;
    }
    kit::files::createFolder(path.substr(0, path.rfind('/')));
    kit::files::writeFileAtomic(path, KeptPayments::text(payments, account));
}

// The payments of the file; what was not taken goes from the file.
std::vector<KeptPayment> readKept(const std::string& path, const std::string& account) {
    kit::files::removeStaleTemporaries(path);  // what a killed write left
    if (!kit::files::exists(path)) return {};
    auto text = kit::files::readRegularFile(path, KeptPayments::kMaxFileBytes);
    auto kept = text ? KeptPayments::parse(*text, account) : std::vector<KeptPayment>{};
    if (!text || KeptPayments::text(kept, account) != *text) writeKept(path, account, kept);
    return kept;
}

void onMain(std::function<void()> done) {
    if (done) kit::dispatch::main().async(std::move(done));
}

}  // namespace

std::string KeptPayments::fileOf(const std::string& account) {
    return kit::files::libraryPath() + "/wallet/" + NSString_Hash::md5String(account) + ".json";
}

std::vector<KeptPayment> KeptPayments::parse(const std::string& text, const std::string& account) {
    auto root = kit::parseJson(text);
    if (!root || !root->is_object()) return {};
    const json* owner = kit::member(*root, "account");
    const json* list = kit::member(*root, "payments");
    if (!owner || !owner->is_string() || owner->get<std::string>() != account || !list || !list->is_array()) return {};
    std::vector<KeptPayment> out;
    for (const auto& entry : *list) {
        if (out.size() == kMaxPayments) break;
        auto p = paymentOf(entry);
        if (!p) continue;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const KeptPayment& o) { return o.id == p->id; });
        if (!seen) out.push_back(std::move(*p));
    }
    return out;
}

std::string KeptPayments::text(const std::vector<KeptPayment>& payments, const std::string& account) {
    json list = json::array();
    for (const auto& p : payments) {
        json entry = {{"id", p.id},         {"handedAt", p.handedAt}, {"kind", p.kind},
                      {"amount", p.amount}, {"before", p.before},     {"processingTold", p.processingTold}};
        if (p.paidAt) entry["paidAt"] = *p.paidAt;
        list.push_back(std::move(entry));
    }
    return json{{"account", account}, {"payments", std::move(list)}}.dump();
}

void KeptPayments::load(const std::string& account, std::function<void(std::vector<KeptPayment>)> done) {
    onQueue("the kept payments read", [account, done = std::move(done)]() mutable {
        auto kept = readKept(fileOf(account), account);
        onMain([done = std::move(done), kept = std::move(kept)]() mutable {
            if (done) done(std::move(kept));
        });
    });
}

void KeptPayments::keep(const std::string& account, const KeptPayment& payment, std::function<void()> done) {
    onQueue("a payment kept", [account, payment, done = std::move(done)]() mutable {
        const std::string path = fileOf(account);
        auto kept = readKept(path, account);
        auto same = std::find_if(kept.begin(), kept.end(), [&](const KeptPayment& p) { return p.id == payment.id; });
        if (same != kept.end()) {
            *same = payment;
        } else {
            kept.push_back(payment);
            std::stable_sort(kept.begin(), kept.end(),
                             [](const KeptPayment& a, const KeptPayment& b) { return a.handedAt < b.handedAt; });
            if (kept.size() > kMaxPayments) kept.erase(kept.begin(), kept.end() - kMaxPayments);
        }
        writeKept(path, account, kept);
        onMain(std::move(done));
    });
}

void KeptPayments::forget(const std::string& account, const std::string& id, std::function<void()> done) {
    onQueue("a kept payment forgotten", [account, id, done = std::move(done)]() mutable {
        const std::string path = fileOf(account);
        auto kept = readKept(path, account);
        const size_t before = kept.size();
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const KeptPayment& p) { return p.id == id; }),
                   kept.end());
        if (kept.size() != before) writeKept(path, account, kept);
        onMain(std::move(done));
    });
}
