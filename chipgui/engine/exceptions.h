#pragma once

#include <QObject>
#include <QString>

// Failures inside a worker command (and two of the service window) are thrown by value as
// one of these classes; every handler catches Exception_template by value and shows
// getMessage(). The texts are translated when the object is made, so a message is in the
// language that was active at the throw.
//
// Only Exception_template carries Q_OBJECT: the subclasses are told apart by their C++ type
// and their default message, not by their meta-object.
class Exception_template : public QObject
{
    Q_OBJECT
public:
    Exception_template();
    explicit Exception_template(const QString &message);
    Exception_template(const Exception_template &other);
    ~Exception_template() override;

    QString getMessage() const;

protected:
    QString message;
};

class Exception_clerk : public Exception_template
{
public:
    Exception_clerk();

protected:
    // For the subclasses that keep a given text: no default text is fetched on the way.
    explicit Exception_clerk(const QString &message);
};

class Exception_interrupt : public Exception_clerk
{
public:
    Exception_interrupt();
};

class Exception_transaction : public Exception_clerk
{
public:
    Exception_transaction();
};

class Exception_device_enpty : public Exception_clerk
{
public:
    Exception_device_enpty();
};

class Exception_unexpected_state : public Exception_clerk
{
public:
    Exception_unexpected_state();
};

class Exception_unable_to_open_port : public Exception_clerk
{
public:
    Exception_unable_to_open_port();
};

class Exception_write_failed : public Exception_clerk
{
public:
    Exception_write_failed();
};

class Exception_write_byte_failed : public Exception_clerk
{
public:
    Exception_write_byte_failed();
};

class Exception_hex_file_not_available : public Exception_clerk
{
public:
    Exception_hex_file_not_available();
    // Keeps `message` exactly as given (even empty); the default text is not fetched.
    explicit Exception_hex_file_not_available(const QString &message);
};

class Exception_reg_map_name : public Exception_clerk
{
public:
    Exception_reg_map_name();
    explicit Exception_reg_map_name(const QString &message);
};

class Exception_unexpected_reg_number : public Exception_clerk
{
public:
    Exception_unexpected_reg_number();
    explicit Exception_unexpected_reg_number(const QString &message);
};

class Exception_RequestServer : public Exception_template
{
public:
    Exception_RequestServer();
};

class Exception_Failed_start_server : public Exception_RequestServer
{
public:
    Exception_Failed_start_server();
    // The prefix text followed directly by `detail` (the local server's error text).
    explicit Exception_Failed_start_server(const QString &detail);
};

class Exception_service_block : public Exception_template
{
public:
    Exception_service_block();
};

class Exception_file_not_available : public Exception_service_block
{
public:
    Exception_file_not_available();
    // The prefix text followed directly by `fileName`.
    explicit Exception_file_not_available(const QString &fileName);
};
