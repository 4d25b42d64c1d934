// zavi_system_bank_cache.h: the headers of the sample banks that a system's sounds have open,
// which a bank opened again shares; they are found by the bank's GUID under Lock::BankCache.
#ifndef ZAVI_SYSTEM_BANK_CACHE_H
#define ZAVI_SYSTEM_BANK_CACHE_H

#include "../foundation/zavi_list.h"

namespace ZAVI
{

class SystemBankCache
{
public:
    // The first cached header that match accepts, null when none.
    template <class Header, class Match> Header *findBankHeader(Match &&match) const
    {
        return mBankHeaderCache.findData<Header>(match);
    }
    // A header joins the cache ahead of the others; it leaves by its node's removal.
    void cacheBankHeader(LinkedListNode &node) { node.addAfter(&mBankHeaderCache); }

private:
    LinkedListNode mBankHeaderCache;
};

} // namespace ZAVI

#endif
