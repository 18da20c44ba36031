#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "spotwatch/servers.h"

// A response cut into its status code and its body.
struct cHttpResponse {
  long long Status = 0;
  std::string_view Body;
};

// Cuts a raw response at its first CR LF CR LF and reads the status code at
// the start of the header block ("HTTP/", digits and dots, white space,
// digits). No value when the response has no CR LF CR LF or the header block
// does not begin that way. The body points into Response.
std::optional<cHttpResponse> SplitResponse(std::string_view Response);

// One HTTP/1.0 GET over a fresh TCP connection: no Host header (the request
// line carries the absolute URL), no redirects, no keep-alive. One object
// serves one request.
class cHTTP {
 public:
  // What Get does when the server cannot be reached or the exchange breaks
  // off: end the program with "No apparent network connection." (16), or
  // quietly give no value.
  enum eErrorBehavior { SILENT, FATAL };

  // Connects to Server when Get is called; Out takes the fatal line.
  cHTTP(const cEndpoint& Server, std::ostream& Out);
  ~cHTTP();
  cHTTP(const cHTTP&) = delete;
  cHTTP& operator=(const cHTTP&) = delete;

  // Page is the absolute URL: "http://", the site's name, "/", the path.
  // Gives the body exactly as received (possibly empty), or no value on
  // status 404 or, under SILENT, on a failed exchange.
  std::optional<std::string> Get(const std::string& Page, eErrorBehavior ErrorBehavior = FATAL);

 private:
  // The request bytes sent for Page.
  static std::string Request(const std::string& Page);
  bool Connect();
  bool Exchange(const std::string& Page, std::string& Response);
  void Close();
  std::optional<std::string> Failed(eErrorBehavior ErrorBehavior);

  std::string bHost;
  int Port;
  std::ostream& Out;
  int Socket = -1;
};
