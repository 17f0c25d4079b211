object frmZipDemo: TfrmZipDemo
  Left = 200
  Top = 120
  Width = 320
  Height = 140
  Caption = 'Quillet ZIP-code demo'
  OnCreate = FormCreate
  object lblCity: TLabel
    Left = 16
    Top = 48
    Width = 3
    Height = 13
  end
  object edZip: TDBQuilletBDE
    Left = 16
    Top = 16
    Width = 121
    Height = 21
    DataField = 'ZIP'
    DataSource = dsZipCodes
  end
  object tblZipCodes: TTable
    Left = 200
    Top = 16
  end
  object dsZipCodes: TDataSource
    DataSet = tblZipCodes
    Left = 240
    Top = 16
  end
end
