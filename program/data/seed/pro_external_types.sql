-- The device types of unit type 13, one row per type in type order.
INSERT INTO "ProExternalTypes" (pro_type, pet_name, pet_tag) VALUES
    (1, 'Video Codec', 'VCODEC'),
    (2, 'Sound Card', 'SCARD'),
    (3, 'Record/Playback', 'VCR'),
    (4, 'Amplifier', 'AMP'),
    (5, 'Microphone', 'MIC'),
    (6, 'PTT Microphone', 'PTTMIC');
