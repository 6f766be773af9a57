// The exception classes of the system. Lower layers raise these and never show them; the
// application's default error display (Application.h) is the one place that speaks to the user.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

// Raised to leave a handler quietly: the default error display discards it.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

class EIdException : public Exception {
  using Exception::Exception;
};

// A socket-layer failure: "Socket Error # <number>\r\n<text>", numbered as Winsock numbers them.
class EIdSocketError : public EIdException {
public:
  explicit EIdSocketError(int errorNumber);
  int LastError() const noexcept { return errorNumber_; }

private:
  int errorNumber_;
};

class EIdInvalidSocket : public EIdException {
public:
  EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EFOpenError : public Exception {
  using Exception::Exception;
};

class EOutOfResources : public Exception {
  using Exception::Exception;
};

class EListError : public Exception {
  using Exception::Exception;
};

// The system's text for an errno value, with trailing blanks, control characters and full stops
// removed, the form in which system texts are placed inside our messages.
std::string SystemErrorText(int errnum);

// Removes trailing characters of code 32 or below and trailing full stops.
std::string TrimTrailingSystemText(std::string text);
