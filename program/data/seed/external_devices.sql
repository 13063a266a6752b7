-- The devices shipped for unit type 2. Every row is a factory row ("Default" 1).
INSERT INTO "External Devices"
    ("Type", "Make", "Name", "Input Gain", "Input PEQ Hi", "Input PEQ Med", "Input PEQ Low",
     "Output Gain", "Output PEQ Hi", "Output PEQ Med", "Output PEQ Low", "Default")
VALUES
    (1, 'Generic', 'Video Codec', 0, 0, 0, 0, 0, 0, 0, 0, 1),
    (1, 'Halvik', 'VC-200', 4, 0, 0, 0, -2, 0, 0, 0, 1),
    (1, 'Halvik', 'VC-400 HD', 6, 1, 0, -1, -4, 0, 0, 0, 1),
    (1, 'Orsena', 'Meridian 7', 2, 0, 0, 0, 0, 2, 0, 0, 1),
    (2, 'Generic', 'Sound Card', 0, 0, 0, 0, 0, 0, 0, 0, 1),
    (2, 'Pelwyn', 'Audio Link 2', -6, 0, 0, 0, -6, 0, 0, 0, 1),
    (2, 'Pelwyn', 'Audio Link USB', -4, 0, 0, 0, -8, 0, 0, 0, 1),
    (3, 'Generic', 'Recorder', 0, 0, 0, 0, 0, 0, 0, 0, 1),
    (3, 'Tamsford', 'DR-10', 8, 0, 0, 0, -6, 0, 0, 0, 1),
    (3, 'Tamsford', 'Cassette Deck', 10, 3, 0, -2, -10, 0, 0, 0, 1);

INSERT INTO "External Devices"
    ("Type", "Make", "Name", "Output Gain", "Output PEQ Hi", "Output PEQ Med", "Output PEQ Low",
     "Default")
VALUES
    (4, 'Generic', 'Amplifier', 0, 0, 0, 0, 1),
    (4, 'Brevard', 'PA-60', -6, 0, 0, 0, 1),
    (4, 'Brevard', 'PA-120', -10, -2, 0, 2, 1);

INSERT INTO "External Devices"
    ("Type", "Make", "Name", "Phantom Power", "Coarse Gain", "Fine Gain",
     "F1 Include", "F1 Frequency", "F1 Gain", "F1 Bandwidth",
     "F2 Include", "F2 Frequency", "F2 Gain", "F2 Bandwidth",
     "F3 Include", "F3 Frequency", "F3 Gain", "F3 Bandwidth", "Default")
VALUES
    (5, 'Generic', 'Dynamic Microphone', 0, 56, 0, 0, 20, 0, 0.05, 0, 20, 0, 0.05, 0, 20, 0, 0.05, 1),
    (5, 'Generic', 'Condenser Microphone', 1, 49, 0, 0, 20, 0, 0.05, 0, 20, 0, 0.05, 0, 20, 0, 0.05, 1),
    (5, 'Korrin', 'Boundary B3', 1, 49, 2.5, 1, 120, -6, 1.0, 1, 3500, 3, 1.5, 0, 20, 0, 0.05, 1),
    (5, 'Korrin', 'Gooseneck G18', 1, 42, 0, 1, 150, -4, 2.0, 0, 20, 0, 0.05, 1, 8000, 2, 1.0, 1),
    (5, 'Korrin', 'Ceiling C2', 1, 56, -1.5, 1, 200, -8, 1.5, 1, 2500, 2, 2.0, 1, 10000, -3, 1.0, 1);
