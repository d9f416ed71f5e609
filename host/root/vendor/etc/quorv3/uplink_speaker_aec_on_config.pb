host stand-in Quorv3 tuning: uplink_speaker_aec_on_config.pb
