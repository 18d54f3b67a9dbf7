/*
 * Turns a batch's progress reports into one running fraction and a failure flag kept between
 * calls; the closing view reads neither, taking its failure from the outcome instead.
 */
#include "app/window/batch_view.h"

#include <algorithm>

#include "engine/words/english.h"

namespace bridge {

platform::BatchView BatchViewTracker::next(const engine::Progress& progress) {
    using engine::Phase;
    const double count = progress.count > 0 ? progress.count : 1;
    // The share of the tools before this one: index counts from 1, so tool 3 of 4 starts at 0.5.
    // Without an index the last fraction stands.
    const double before = progress.index > 0 ? (progress.index - 1) / count : fraction_;
    switch (progress.phase) {
        case Phase::install:
        case Phase::remove:
        case Phase::rollback:
            fraction_ = before;
            break;
        case Phase::download:
        case Phase::retry:
            // Without a total the fraction stays put. Tool 3 of 4, half received, gives 0.5 + 0.5
            // / 4 = 0.625; min keeps it within its share.
            if (progress.total > 0) {
                fraction_ = before + std::min(1.0, static_cast<double>(progress.received) /
                                                       static_cast<double>(progress.total)) /
                                         count;
            }
            break;
        case Phase::done:
            // One failed tool marks every later running view.
            failed_ = failed_ || !progress.ok;
            if (progress.index > 0) {
                fraction_ = progress.index / count;
            }
            break;
        case Phase::data:
        case Phase::end:
            break;
    }
    return {.state = progress.phase == Phase::retry ? platform::BatchView::State::waiting
                                                    : platform::BatchView::State::running,
            .fraction = fraction_,
            .failed = failed_};
}

platform::BatchView BatchViewTracker::ended(const engine::BatchOutcome& outcome) const {
    const engine::Closing closing = engine::english_closing(outcome.ended());
    return {.state = platform::BatchView::State::ended,
            .fraction = 1,
            .failed = !outcome.complete(),
            .title = closing.title,
            .message = closing.message};
}

}  // namespace bridge
