#pragma once

// Admission as an executor of model requests sees it, for command tests: the
// `usage` argument is read as a permit {scope, brivetId, requestId} (exactly
// those keys), and every authorization is recorded and answered as the test
// decides, so a test can assert what was claimed, and that nothing was sent
// when admission refused.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "ipc/command_table.hpp"
#include "ipc/usage_gate.hpp"

namespace brivet::testing {

class FakeAdmission {
public:
    PermitReader reader() {
        return [this](const Args& args, CommandContext&) -> Result<std::unique_ptr<HeldPermit>> {
            auto request_id = args.read("usage", [](const Json& value) -> json::Read<std::string> {
                auto permit = json::StrictObject::open(value, "UsagePermit", {"scope", "brivetId", "requestId"});
                if (!permit) return std::unexpected(permit.error());
                if (auto scope = permit->required("scope"); !scope) return std::unexpected(scope.error());
                if (auto brivet = permit->string("brivetId"); !brivet) return std::unexpected(brivet.error());
                return permit->string("requestId");
            });
            if (!request_id) return std::unexpected(request_id.error());
            return std::make_unique<Permit>(*this, std::move(*request_id));
        };
    }

    void refuse_with(std::string sentence) {
        std::lock_guard lock(mutex_);
        refusal_ = std::move(sentence);
    }
    std::vector<UsageClaim> claims() const {
        std::lock_guard lock(mutex_);
        return claims_;
    }

private:
    class Permit : public HeldPermit {
    public:
        Permit(FakeAdmission& admission, std::string request_id)
            : admission_(admission), request_id_(std::move(request_id)) {}
        const std::string& request_id() const override { return request_id_; }
        Result<void> authorize(const UsageClaim& claim) override {
            std::lock_guard lock(admission_.mutex_);
            admission_.claims_.push_back(claim);
            if (admission_.refusal_) return fail(*admission_.refusal_);
            return {};
        }

    private:
        FakeAdmission& admission_;
        std::string request_id_;
    };

    mutable std::mutex mutex_;
    std::optional<std::string> refusal_;
    std::vector<UsageClaim> claims_;
};

inline Json usage_permit(const std::string& request_id) {
    return Json{{"scope", {{"kind", "local"}}}, {"brivetId", "brivet-hermes"}, {"requestId", request_id}};
}

}  // namespace brivet::testing
