/*
 * Gives each exception its message. Default constructors fetch a translated text from Constants_ex
 * when the object is built, while the QString constructors keep the caller's text unchanged. The
 * base stores the text and returns it through getMessage. Subclass bodies assign to message after
 * their base constructor has run, so their text replaces whatever the base stored.
 */
#include "exceptions.h"

#include "constants.h"

// Falls back to the generic error_template() text, translated at the moment the exception is
// built.
Exception_template::Exception_template()
    : QObject(nullptr)
    , message(Constants_ex::error_template())
{
}

Exception_template::Exception_template(const QString &message)
    : QObject(nullptr)
    , message(message)
{
}

// Copies only the message and builds a fresh QObject without a parent, because QObject itself
// cannot be copied; this constructor is what lets an exception be thrown by value.
Exception_template::Exception_template(const Exception_template &other)
    : QObject(nullptr)
    , message(other.message)
{
}

Exception_template::~Exception_template() = default;

QString Exception_template::getMessage() const
{
    return message;
}

Exception_clerk::Exception_clerk() { message = Constants_ex::error_clerk(); }
Exception_clerk::Exception_clerk(const QString &text)
    : Exception_template(text)
{
}
Exception_interrupt::Exception_interrupt() { message = Constants_ex::error_interrupt(); }
Exception_transaction::Exception_transaction() { message = Constants_ex::error_transaction(); }
Exception_device_enpty::Exception_device_enpty() { message = Constants_ex::error_device_enpty(); }
Exception_unexpected_state::Exception_unexpected_state()
{
    message = Constants_ex::error_unexpected_state();
}
Exception_unable_to_open_port::Exception_unable_to_open_port()
{
    message = Constants_ex::error_unable_to_open_port();
}
Exception_write_failed::Exception_write_failed() { message = Constants_ex::error_write_failed(); }
Exception_write_byte_failed::Exception_write_byte_failed()
{
    message = Constants_ex::error_write_byte_failed();
}

Exception_hex_file_not_available::Exception_hex_file_not_available()
{
    message = Constants_ex::error_hex_file_not_available();
}
// Passes the caller's text to Exception_clerk, so no translated default is fetched.
Exception_hex_file_not_available::Exception_hex_file_not_available(const QString &text)
    : Exception_clerk(text)
{
}

Exception_reg_map_name::Exception_reg_map_name() { message = Constants_ex::error_reg_map_name(); }
Exception_reg_map_name::Exception_reg_map_name(const QString &text)
    : Exception_clerk(text)
{
}

Exception_unexpected_reg_number::Exception_unexpected_reg_number()
{
    message = Constants_ex::error_unexpected_reg_number();
}
Exception_unexpected_reg_number::Exception_unexpected_reg_number(const QString &text)
    : Exception_clerk(text)
{
}

Exception_RequestServer::Exception_RequestServer() { message = Constants_ex::error_RequestServer(); }
Exception_Failed_start_server::Exception_Failed_start_server()
{
    message = Constants_ex::error_Failed_start_server();
}
// The detail is appended right after the translated prefix, with no separator added.
Exception_Failed_start_server::Exception_Failed_start_server(const QString &detail)
{
    message = Constants_ex::error_Failed_start_server_arg() + detail;
}

Exception_service_block::Exception_service_block() { message = Constants_ex::error_service_block(); }
Exception_file_not_available::Exception_file_not_available()
{
    message = Constants_ex::error_file_not_available();
}
Exception_file_not_available::Exception_file_not_available(const QString &fileName)
{
    message = Constants_ex::error_file_not_available_arg() + fileName;
}
