/*
 * Runs one change of a folder and turns the errors it catches into a stored ChangeFailure or
 * returned words. change_ holds the change and failure_ the reason it stopped; once failure_ is
 * set, prepare(), start_flush() and commit() do nothing. The order is prepare(), commit(), then
 * delete_aside() and keep_aside(), and finish() last.
 */
#include "engine/change/transaction.h"

namespace engine {

Transaction::Transaction(const std::filesystem::path& base, StepHook hook,
                         const std::string& item_at_hand) {
    try {
        change_ = std::make_unique<FolderChange>(base, std::move(hook));
    } catch (const UnfinishedChange& error) {
        failure_ = ChangeFailure{.item = item_at_hand, .why = error.what()};
        // Set only when an earlier run's change is in the way; in both handlers change_ stays
        // null.
        failure_->unfinished = error.staging();
    } catch (const std::exception& error) {
        failure_ = ChangeFailure{.item = item_at_hand, .why = error.what()};
    }
}

Transaction::~Transaction() = default;

void Transaction::fail(const std::string& item_at_hand, const std::exception& error) {
    ChangeFailure failure{.item = item_at_hand, .why = error.what()};
    // A ChangeError names the item that failed, which replaces the one at hand. Any other
    // exception leaves undone true and both flags false.
    if (const auto* change_error = dynamic_cast<const ChangeError*>(&error)) {
        failure.item = change_error->item();
        failure.undone = change_error->undone();
        failure.moving_aside = change_error->moving_aside();
        failure.held_open = change_error->held_open();
    }
    failure_ = std::move(failure);
    // The staging folder goes now, unless it must stay for the next run to undo the change.
    change_.reset();
}

bool Transaction::prepare(const std::string& item_at_hand,
                          const std::function<void(FolderChange&)>& step) {
    if (failed()) {
        return false;
    }
    try {
        step(*change_);
    } catch (const std::exception& error) {
        fail(item_at_hand, error);
    }
    return !failed();
}

bool Transaction::commit() {
    if (failed()) {
        return false;
    }
    try {
        change_->commit();
    } catch (const ChangeError& error) {
        fail(error.item(), error);
    }
    return !failed();
}

std::optional<std::string> Transaction::delete_aside(size_t place, const std::string& shown_name) {
    try {
        // change_ is null after a failure and after finish(), so this needs a commit() that
        // returned true.
        change_->delete_aside(place, shown_name);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<std::string> Transaction::keep_aside(const std::vector<size_t>& places,
                                                   const std::string& description,
                                                   const std::string& slot) {
    try {
        change_->keep_aside(places, description, slot);
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<std::string> Transaction::finish() {
    std::optional<std::string> failure;
    try {
        change_->finish();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Reset on both paths, so the transaction cannot be used again; the failure's words are
    // already copied.
    change_.reset();
    return failure;
}

}  // namespace engine
