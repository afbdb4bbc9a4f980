#include "dxtrade/ws/locate_status.hpp"

namespace quennet::dxtrade {

ShortLocateStatus status_from_order_state(std::string_view state) {
    if (state == "PRICE_INQUIRED") return ShortLocateStatus::Pending;
    if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
    if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
    if (state == "REJECTED") return ShortLocateStatus::Failed;
    if (state == "EXPIRED") return ShortLocateStatus::Expired;
    return ShortLocateStatus::Pending;
}

ShortLocateStatus status_from_update(const std::optional<std::string>& status) {
    if (!status) return ShortLocateStatus::Pending;
    const std::string_view s = *status;
    if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return ShortLocateStatus::Quoted;
    if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return ShortLocateStatus::Accepted;
    if (s == "DECLINED" || s == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
    if (s == "EXPIRED" || s == "TIMEOUT") return ShortLocateStatus::Expired;
    if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return ShortLocateStatus::Failed;
    return ShortLocateStatus::Pending;  // "PENDING", "SUBMITTED", "PROCESSING" and anything else
}

}  // namespace quennet::dxtrade
