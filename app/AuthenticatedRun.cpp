#include "AuthenticatedRun.h"

#include "IdSNTP.h"

ValidityPeriod AuthenticatedRun::AcceptedFor(const std::string& host) const {
  if (!authenticatedRowAsked_ || IsNtsAddress(host)) return ValidityPeriod{};
  return certified_;
}

bool AuthenticatedRun::GoesOnAfterFailure(const TIdSNTP& client) {
  // A plain row's failure never stops the run and leaves the state unchanged.
  if (!IsNtsAddress(client.Host())) return true;
  authenticatedRowAsked_ = true;
  const auto& validity = client.LastCertificateValidity();
  if (client.LastNtsFailure() != NtsFailure::CertificateTime || !validity) return false;
  certified_ = certified_.Within(*validity);
  return true;
}
