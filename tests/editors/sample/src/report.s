; A second run of the sample: the internal consistency report, which ends the run at once.
	.area code
	.dbsym e nothere int
