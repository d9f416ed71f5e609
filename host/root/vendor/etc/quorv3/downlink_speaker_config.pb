host stand-in Quorv3 tuning: downlink_speaker_config.pb
