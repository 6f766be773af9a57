// What a synchronization run may take once its list holds nts:// rows. Someone on the path can
// forge a plain row's answer, and can make any nts:// row fail by dropping what it sends; were the
// run to go on to the plain rows after every failure, the authenticated rows would protect no one
// from the very attacker they are there for. So a plain row after an nts:// row is asked only when
// every nts:// row before it failed in the one way no one on the path can bring about: its chain
// and name verified and only its certificates' validity period, judged by this clock, was
// outside (the clock is far off). Even then the plain row's time is taken only inside that period,
// where the real servers' certificates were valid. Any other failure of an nts:// row ends the run.
// Plain rows before the first nts:// row are the user's own choice and run as in a list without
// nts:// rows, which this leaves exactly as it was.
#pragma once

#include "CertificateTime.h"

#include <string>

class TIdSNTP;

class AuthenticatedRun {
public:
  // The period (UTC) in which the time of the row about to be asked must lie: all of time, but
  // for a plain row after nts:// rows that failed on their certificates' times alone.
  ValidityPeriod AcceptedFor(const std::string& host) const;

  // After the row just asked with client failed: whether the run goes on to the next row.
  bool GoesOnAfterFailure(const TIdSNTP& client);

private:
  bool authenticatedRowAsked_ = false;
  ValidityPeriod certified_;  // where every certificate of the failed nts:// rows was valid
};
