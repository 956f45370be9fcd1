#pragma once

#include <QHash>
#include <QList>
#include <functional>

namespace journal {

// The rows of a long list as a view asks for them: every row has its place from the start
// (the count is known), a page is read when a row of it is first shown, and only the pages
// shown last are kept, so that a jump to the list's end is one reading and memory stays the
// same whatever is scrolled.
template <class Row>
class RowWindow {
public:
    static constexpr int PageSize = 200;
    static constexpr int KeptPages = 20;

    // Reads `count` rows from position `first`; `before` is the row just before them and
    // `after` the row just after, when they are at hand, to read on from them.
    using Load = std::function<QList<Row>(qint64 first, int count, const Row* before, const Row* after)>;

    explicit RowWindow(Load load) : load_(std::move(load)) {}

    void Reset(qint64 total)
    {
        pages_.clear();
        used_.clear();
        total_ = total;
    }
    qint64 Total() const { return total_; }
    qint64 Held() const { return qint64(pages_.size()) * PageSize; }

    // The row at `position`, read with its page when needed; nullptr past the rows there are
    // (some went away since they were counted).
    const Row* At(qint64 position)
    {
        if (position < 0 || position >= total_)
            return nullptr;
        const qint64 page = position / PageSize;
        if (!pages_.contains(page)) {
            const qint64 first = page * PageSize;
            const int count = int(std::min<qint64>(PageSize, total_ - first));
            pages_.insert(page, load_(first, count, Cached(first - 1), Cached(first + count)));
        }
        used_.removeOne(page);
        used_.append(page);
        while (used_.size() > KeptPages)
            pages_.remove(used_.takeFirst());
        const QList<Row>& rows = pages_[page];
        const qint64 offset = position - page * PageSize;
        return offset < rows.size() ? &rows[offset] : nullptr;
    }

    // The row at `position` if its page is held.
    Row* Cached(qint64 position)
    {
        if (position < 0)
            return nullptr;
        const auto found = pages_.find(position / PageSize);
        if (found == pages_.end())
            return nullptr;
        const qint64 offset = position % PageSize;
        return offset < found->size() ? &(*found)[offset] : nullptr;
    }

private:
    Load load_;
    QHash<qint64, QList<Row>> pages_;
    QList<qint64> used_;  // least recently shown first
    qint64 total_ = 0;
};

}  // namespace journal
