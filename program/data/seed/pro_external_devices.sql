-- The devices shipped for unit type 13. Every row is a factory row ("ped_default" 1).
INSERT INTO "ProExternalDevices"
    (pro_type, ped_make, ped_name, ped_input_gain, ped_output_gain, ped_eq_low, ped_eq_mid,
     ped_eq_high, ped_stereo_mode, ped_default)
VALUES
    (1, 'Generic', 'Video Codec', 0, 0, 0, 0, 0, 0, 1),
    (1, 'Halvik', 'VC-200', 4, -2, 0, 0, 0, 0, 1),
    (1, 'Halvik', 'VC-400 HD', 6, -4, -1, 0, 1, 1, 1),
    (1, 'Orsena', 'Meridian 7', 2, 0, 0, 0, 2, 0, 1),
    (2, 'Generic', 'Sound Card', 0, 0, 0, 0, 0, 1, 1),
    (2, 'Pelwyn', 'Audio Link 2', -6, -6, 0, 0, 0, 1, 1),
    (2, 'Pelwyn', 'Audio Link USB', -4, -8, 0, 0, 0, 1, 1),
    (3, 'Generic', 'Recorder', 0, 0, 0, 0, 0, 1, 1),
    (3, 'Tamsford', 'DR-10', 8, -6, 0, 0, 0, 1, 1),
    (3, 'Tamsford', 'Cassette Deck', 10, -10, -2, 0, 3, 1, 1);

INSERT INTO "ProExternalDevices" (pro_type, ped_make, ped_name, ped_output_gain, ped_default)
VALUES
    (4, 'Generic', 'Amplifier', 0, 1),
    (4, 'Brevard', 'PA-60', -6, 1),
    (4, 'Brevard', 'PA-120', -10, 1);

INSERT INTO "ProExternalDevices"
    (pro_type, ped_make, ped_name, ped_phantom_power, ped_coarse_gain, ped_input_gain,
     ped_ptt_threshold,
     ped_f1_type, ped_f1_frequency, ped_f1_gain, ped_f1_bandwidth,
     ped_f2_type, ped_f2_frequency, ped_f2_gain, ped_f2_bandwidth,
     ped_f3_type, ped_f3_frequency, ped_f3_gain, ped_f3_bandwidth, ped_default)
VALUES
    (5, 'Generic', 'Dynamic Microphone', 0, 56, 0, NULL,
     0, NULL, 0, NULL, 0, NULL, NULL, NULL, 0, NULL, NULL, NULL, 1),
    (5, 'Generic', 'Condenser Microphone', 1, 49, 0, NULL,
     3, 80, 0, NULL, 0, NULL, NULL, NULL, 0, NULL, NULL, NULL, 1),
    (5, 'Korrin', 'Boundary B3', 1, 49, 2, NULL,
     3, 100, 0, NULL, 6, 3500, 3, 1.5, 0, NULL, NULL, NULL, 1),
    (5, 'Korrin', 'Gooseneck G18', 1, 42, 0, NULL,
     6, 150, -4, 2.0, 11, 1000, 0, 0.5, 2, 12000, 0, NULL, 1),
    (6, 'Generic', 'PTT Microphone', 1, 49, 0, -40,
     0, NULL, 0, NULL, 0, NULL, NULL, NULL, 0, NULL, NULL, NULL, 1),
    (6, 'Korrin', 'Talk Switch T4', 1, 42, 3, -35,
     3, 120, 0, NULL, 6, 3000, 2, 1.0, 0, NULL, NULL, NULL, 1);
