/*
 * Gives the notification interfaces and the time-change callback their defaulted virtual
 * destructors, defined once, outside the header.
 */
#include "sdk/maxsdk/notification_api.h"

namespace MaxSDK::NotificationAPI {

IGenericEvent::~IGenericEvent() = default;
INotificationCallback::~INotificationCallback() = default;
IImmediateNotificationClient::~IImmediateNotificationClient() = default;

}  // namespace MaxSDK::NotificationAPI

TimeChangeCallback::~TimeChangeCallback() = default;
