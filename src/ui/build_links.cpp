#include "ui/build_links.h"

#include "ravu/build_settings.h"

namespace ravu::desktop {

QString BuildLinks::channel_url() { return QString::fromUtf8(build::kChannelUrl); }
QString BuildLinks::support_messenger_handle() { return QString::fromUtf8(build::kSupportMessengerHandle); }
QString BuildLinks::support_messenger_url() { return QString::fromUtf8(build::kSupportMessengerUrl); }
QString BuildLinks::support_mail() { return QString::fromUtf8(build::kSupportMail); }

}  // namespace ravu::desktop
