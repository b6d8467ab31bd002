#include "brivet_usage/executor_permits.hpp"

#include <exception>

#include "brivet_usage/admission.hpp"
#include "ipc/command_table.hpp"

namespace brivet::brivet_usage {
namespace {

class ExecutorPermit final : public HeldPermit {
public:
    explicit ExecutorPermit(UsagePermit permit) : permit_(std::move(permit)) {}

    const std::string& request_id() const override { return permit_.request_id; }

    Result<void> authorize(const UsageClaim& claim) override {
        try {
            return authorize_async(permit_, claim.request_id, claim.target, claim.cli, claim.input_tokens,
                                   claim.max_output_tokens)
                .get();
        } catch (const std::exception&) {
            return fail("Usage authorization failed.");
        }
    }

private:
    UsagePermit permit_;
};

}  // namespace

PermitReader executor_permits() {
    return [](const Args& args, CommandContext&) -> Result<std::unique_ptr<HeldPermit>> {
        auto permit = TRY(args.read("usage", read_usage_permit));
        return std::make_unique<ExecutorPermit>(std::move(permit));
    };
}

}  // namespace brivet::brivet_usage
